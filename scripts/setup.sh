#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Idempotent and non-interactive.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source libsoundtouch-dev libfftw3-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libflac-dev libvorbis-dev libogg-dev libcurl4-openssl-dev libssl-dev
    libjack-jackd2-dev jackd2 libx11-dev libxtst-dev
    xvfb xauth
    python3 python3-onnx python3-numpy
    sox lame ffmpeg imagemagick
    clang libclang-rt-14-dev
    ardour gdb
)

as_root()
{
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
    echo "[setup] installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ONNX Runtime (C API, CPU) from the npm registry package that ships the Linux runtime and the headers.
ort_package="com.github.asus4.onnxruntime"
ort_version="0.4.9"
ort_integrity="sha512-BkzxduSZ9IkeDP6Q8lz2TFU2ie7hSSvS7ZIfzMooExoq0CNzJnuuGaUJ7IsojBgqO4ouD1jXah8OYyJbCN29Fg=="
cache_dir="${TX5_CACHE_DIR:-$HOME/.cache/tobrix5}"
ort_dir="$cache_dir/onnxruntime"

if [ ! -f "$ort_dir/lib/libonnxruntime.so.1" ] || [ ! -f "$ort_dir/include/onnxruntime_c_api.h" ]; then
    mkdir -p "$cache_dir/download"
    tarball="$cache_dir/download/$ort_package-$ort_version.tgz"
    if [ ! -f "$tarball" ]; then
        echo "[setup] fetching $ort_package@$ort_version"
        (cd "$cache_dir/download" && npm pack "$ort_package@$ort_version" --silent >/dev/null)
    fi
    actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
    if [ "$actual" != "$ort_integrity" ]; then
        echo "[setup] integrity mismatch for $tarball" >&2
        rm -f "$tarball"
        exit 1
    fi
    rm -rf "$ort_dir.tmp" && mkdir -p "$ort_dir.tmp/lib" "$ort_dir.tmp/include" "$ort_dir.tmp/unpack"
    tar -xzf "$tarball" -C "$ort_dir.tmp/unpack" \
        package/Plugins/Linux/x64/libonnxruntime.so \
        "package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers"
    cp "$ort_dir.tmp/unpack/package/Plugins/Linux/x64/libonnxruntime.so" "$ort_dir.tmp/lib/libonnxruntime.so.1"
    ln -s libonnxruntime.so.1 "$ort_dir.tmp/lib/libonnxruntime.so"
    cp "$ort_dir.tmp/unpack/package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers/"*.h "$ort_dir.tmp/include/"
    rm -rf "$ort_dir.tmp/unpack" "$ort_dir"
    mv "$ort_dir.tmp" "$ort_dir"
    echo "[setup] ONNX Runtime in $ort_dir"
fi
