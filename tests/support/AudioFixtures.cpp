/*
 * Builds the audio that tests need, either as sample buffers or as the bytes of whole files. The
 * tone, click and noise makers start from makeSilence and write into it, and writeAudioFile and
 * readAudioFile carry such buffers to and from disk. The makers of false claims either write a
 * RIFF header field by field or encode real audio first, then overwrite the one field that states
 * its length. The Ogg helpers go further: they take a stream apart into packets and put packets
 * back into pages with fresh checksums. No state outlives a call, so the functions can be used in
 * any order.
 */
#include "support/AudioFixtures.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace tx5::test
{

juce::AudioBuffer<float> makeSilence (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // juce::AudioBuffer leaves its samples uninitialised when it allocates, so without this the
    // "silence" would be whatever the memory held.
    buffer.clear();
    return buffer;
}

juce::AudioBuffer<float> makeClicks (const std::vector<double>& timesSeconds, double sampleRate, double lengthSeconds,
                                     int numChannels, float amplitude, int burstSamples)
{
    // The length is rounded to the nearest sample: 0.5 s at 44100 Hz gives 22050.
    auto buffer = makeSilence (numChannels, (int) std::lround (lengthSeconds * sampleRate));
    for (const auto time : timesSeconds)
    {
        const auto start = (int) std::lround (time * sampleRate);
        for (int i = 0; i < burstSamples; ++i)
        {
            const auto index = start + i;
            // Only the part of a burst that falls inside the buffer is written, so a time just
            // before 0 still leaves its tail and one near the end is cut short. Samples are set
            // rather than added, so where two bursts overlap the later entry in the list wins.
            if (index < 0 || index >= buffer.getNumSamples())
                continue;
            // A decaying alternating burst: broadband like a drum transient.
            const auto value = amplitude * std::exp (-5.0f * (float) i / (float) juce::jmax (1, burstSamples))
                               * ((i % 2) == 0 ? 1.0f : -1.0f);
            for (int c = 0; c < numChannels; ++c)
                buffer.setSample (c, index, value);
        }
    }
    return buffer;
}

juce::AudioBuffer<float> makeClickTrack (double bpm, double sampleRate, double lengthSeconds, int numChannels,
                                         double offsetSeconds, int burstSamples)
{
    // At 120 bpm the step is 0.5 s, so a 2 s track from offset 0 gets clicks at 0, 0.5, 1 and 1.5;
    // a click exactly at the end is left out. The bpm has to be positive, because the loop ends
    // only when t grows past the length.
    std::vector<double> times;
    for (auto t = offsetSeconds; t < lengthSeconds; t += 60.0 / bpm)
        times.push_back (t);
    return makeClicks (times, sampleRate, lengthSeconds, numChannels, 0.9f, burstSamples);
}

juce::AudioBuffer<float> makeSine (double frequency, double sampleRate, double lengthSeconds, int numChannels,
                                   float amplitude, double startSeconds, double burstSeconds)
{
    auto buffer = makeSilence (numChannels, (int) std::lround (lengthSeconds * sampleRate));
    const auto first = (int) std::lround (startSeconds * sampleRate);
    // A negative burst length, the default, means the tone runs to the end of the buffer;
    // otherwise the end is clipped to the buffer.
    const auto last = burstSeconds < 0.0 ? buffer.getNumSamples()
                                         : juce::jmin (buffer.getNumSamples(), first + (int) std::lround (burstSeconds * sampleRate));
    for (int i = juce::jmax (0, first); i < last; ++i)
    {
        // The phase counts from the tone's own start, not from the buffer's, so a delayed tone
        // also begins at a zero crossing. With a negative start the samples before the buffer are
        // skipped and the phase stays right.
        const auto value = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (i - first) / sampleRate);
        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, i, value);
    }
    return buffer;
}

juce::AudioBuffer<float> makeNoiseBursts (const std::vector<double>& timesSeconds, double burstSeconds,
                                          double sampleRate, double lengthSeconds, int numChannels, float amplitude)
{
    auto buffer = makeSilence (numChannels, (int) std::lround (lengthSeconds * sampleRate));
    // A new generator with the same seed on each call makes equal arguments give equal samples.
    // Random numbers are drawn only for samples inside the buffer, so moving one burst over the
    // edge changes the noise of the bursts after it.
    juce::Random random (1234);
    const auto burstLength = (int) std::lround (burstSeconds * sampleRate);
    for (const auto time : timesSeconds)
    {
        const auto start = (int) std::lround (time * sampleRate);
        for (int i = 0; i < burstLength; ++i)
        {
            const auto index = start + i;
            if (index < 0 || index >= buffer.getNumSamples())
                continue;
            const auto envelope = std::exp (-4.0f * (float) i / (float) burstLength);
            // nextFloat() lies in [0, 1), so the noise lies in [-1, 1) before scaling. One value
            // is drawn per sample and shared by all channels, which makes the channels identical.
            const auto value = amplitude * envelope * (random.nextFloat() * 2.0f - 1.0f);
            for (int c = 0; c < numChannels; ++c)
                buffer.setSample (c, index, value);
        }
    }
    return buffer;
}

namespace
{
bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                      double sampleRate, int bitsPerSample)
{
    // A missing writer, a failed write and a failed finish() all come back as false, so the caller
    // needs just one check.
    auto writer = createAudioFileWriter (format, file, sampleRate, buffer.getNumChannels(), bitsPerSample);
    return writer != nullptr && writer->get().writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples())
           && writer->finish();
}
} // namespace

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                     FixtureFormat format, int bitsPerSample)
{
    // Lets tests name a path in a directory that does not exist yet. The result is not checked
    // here; if the directory is missing, the write below fails.
    file.getParentDirectory().createDirectory();
    switch (format)
    {
        case FixtureFormat::wav:
        {
            juce::WavAudioFormat wav;
            return writeWithFormat (wav, file, buffer, sampleRate, bitsPerSample);
        }
        case FixtureFormat::aiff:
        {
            juce::AiffAudioFormat aiff;
            return writeWithFormat (aiff, file, buffer, sampleRate, bitsPerSample);
        }
        case FixtureFormat::flac:
        {
            juce::FlacAudioFormat flac;
            // FLAC is written with at most 24 bits, so a request for 32 becomes 24 instead of
            // failing.
            return writeWithFormat (flac, file, buffer, sampleRate, juce::jmin (bitsPerSample, 24));
        }
        case FixtureFormat::mp3:
        case FixtureFormat::ogg:
        {
            // The encoders read a file, so the buffer first goes to a WAV next to the target:
            // "song.mp3" is made from "song_source.wav". It is 16-bit whatever bitsPerSample says,
            // and a file already at that path is lost.
            const auto wav = file.getSiblingFile (file.getFileNameWithoutExtension() + "_source.wav");
            juce::WavAudioFormat wavFormat;
            if (! writeWithFormat (wavFormat, wav, buffer, sampleRate, 16))
                return false;
            // An older file at the target has to go first, or the existsAsFile() check at the end
            // could take it for the encoder's output.
            file.deleteFile();
            juce::ChildProcess encoder;
            const auto command = format == FixtureFormat::mp3
                                     ? juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), file.getFullPathName() }
                                     : juce::StringArray { "sox", wav.getFullPathName(), "-t", "ogg", "-C", "5", file.getFullPathName() };
            // The steps run in order and stop at the first failure: the tool must start, end
            // within 60 seconds and exit with 0. A machine without lame or sox therefore gets
            // false, not an exception.
            const auto ok = encoder.start (command) && encoder.waitForProcessToFinish (60000) && encoder.getExitCode() == 0;
            // The source WAV is removed whether or not the encoder succeeded.
            wav.deleteFile();
            return ok && file.existsAsFile();
        }
    }
    return false;
}

bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    return readWholeFile (manager, file, buffer, sampleRate, DecodeBudget::ownFile());
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The shapes are compared first, since the loops below index both buffers with the bounds of
    // a.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    // The comparison is exact, with no tolerance. As floats compare, 0 equals -0 and a NaN differs
    // even from itself.
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

double risingZeroCrossingPeriod (const juce::AudioBuffer<float>& audio, int channel, int start, int end)
{
    int first = -1, last = -1, count = 0;
    // Starts at 1 at the earliest because each step looks at the sample before it.
    for (int i = juce::jmax (1, start); i < juce::jmin (end, audio.getNumSamples()); ++i)
    {
        if (audio.getSample (channel, i - 1) < 0.0f && audio.getSample (channel, i) >= 0.0f)
        {
            first = first < 0 ? i : first;
            last = i;
            ++count;
        }
    }
    // n crossings enclose n - 1 periods: crossings at 100, 200 and 300 give (300 - 100) / 2 = 100.
    // Taking only the outermost two spreads the whole-sample rounding over all the periods between
    // them.
    return count < 2 ? 0.0 : (double) (last - first) / (double) (count - 1);
}

juce::MemoryBlock makeWavClaimingChunk (const char* chunk, std::uint32_t declaredLength)
{
    constexpr int frames = 8;
    constexpr int frameBytes = 4;
    // "data" puts the claim on the sample chunk itself; another name adds a chunk before it. Four
    // bytes of the name are written, so it must have at least four characters.
    const auto extra = juce::String (chunk) != "data";
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size stays honest whatever declaredLength is: "WAVE" 4, the fmt chunk 24, the extra
    // chunk 24 if present, the data header 8 and its 32 bytes, so 68 or 92. Only the one chunk's
    // length is false.
    out.writeInt (4 + 24 + (extra ? 8 + 16 : 0) + 8 + frames * frameBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (44100);
    out.writeInt (44100 * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort (16);
    if (extra)
    {
        out.write (chunk, 4);
        out.writeInt ((int) declaredLength);
        out.writeRepeatedByte (0, 16);
    }
    out.write ("data", 4);
    // With an extra chunk the data length is the true 32, so the false claim is never in both
    // places.
    out.writeInt (extra ? frames * frameBytes : (int) declaredLength);
    out.writeRepeatedByte (0, (size_t) (frames * frameBytes));
    return out.getMemoryBlock();
}

juce::MemoryBlock makeFlacClaimingSamples (int realSamples, juce::int64 claimedSamples)
{
    juce::AudioBuffer<float> audio (1, realSamples);
    for (int i = 0; i < realSamples; ++i)
        audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
    auto bytes = encodeInFormatOf (juce::File ("/claimed.flac"), audio, 44100.0, 16);
    // STREAMINFO follows "fLaC" and its 4-byte block header; its total sample count is the low 36 bits of
    // the big-endian word at offset 10 of the block (after rate, channels and bits per sample).
    auto* info = static_cast<juce::uint8*> (bytes.getData()) + 8;
    // This byte is shared: its high four bits belong to the bits per sample and must be kept, its
    // low four are the top of the count. A claim of 0x123456789 puts 1 here and 23 45 67 89 in the
    // next four bytes. Bits above the 36th are dropped.
    info[13] = (juce::uint8) ((info[13] & 0xf0) | ((claimedSamples >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = (juce::uint8) ((claimedSamples >> (24 - 8 * i)) & 0xff);
    return bytes;
}

juce::MemoryBlock makeMp3ClaimingFrames (std::uint32_t claimedFrames)
{
    // The encoder works on files, so the MP3 goes through a temporary one, which is deleted once
    // its bytes are loaded, also on failure.
    const auto file = juce::File::createTempFile (".mp3");
    juce::MemoryBlock bytes;
    const auto written = writeAudioFile (file, makeSine (440.0, 44100.0, 0.05), 44100.0, FixtureFormat::mp3)
                         && file.loadFileAsData (bytes);
    file.deleteFile();
    // The tag's flags (frames present) and frame count follow its name, big-endian.
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // If encoding or loading failed, nothing is searched and the result is empty. The bound of 12
    // covers the name, the four flag bytes and the four count bytes. The lowest flag, in the last
    // flag byte at i + 7, says that a frame count is present; without it the bytes at i + 8 would
    // mean something else.
    for (size_t i = 0; written && i + 12 <= bytes.getSize(); ++i)
        if ((std::memcmp (data + i, "Info", 4) == 0 || std::memcmp (data + i, "Xing", 4) == 0) && (data[i + 7] & 1) != 0)
        {
            for (int b = 0; b < 4; ++b)
                data[i + 8 + (size_t) b] = (juce::uint8) (claimedFrames >> (24 - 8 * b));
            return bytes;
        }
    return {};
}

juce::MemoryBlock makeWavAtRate (int sampleRate, int frames)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // 36 is "WAVE" (4), the fmt chunk (24) and the data chunk's header (8); each mono 16-bit frame
    // adds 2.
    out.writeInt (36 + frames * 2);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * 2);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (frames * 2);
    for (int i = 0; i < frames; ++i)
        out.writeShort ((short) (4000.0 * std::sin (i * 0.1)));
    return out.getMemoryBlock();
}

namespace
{
/** The CRC of an Ogg page (polynomial 0x04c11db7, unreflected, from 0), its own CRC field taken as zero. */
juce::uint32 oggPageCrc (const juce::uint8* page, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        // Reading bytes 22 to 25 as zero lets the CRC be computed in place, whether the page still
        // carries an old checksum or none. Each byte enters at the top of the register because the
        // CRC runs from the highest bit down.
        crc ^= (juce::uint32) (i >= 22 && i < 26 ? 0 : page[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}
} // namespace

juce::MemoryBlock makeOggClaimingChannels (int channels, int realSamples, juce::int64 claimedSamples)
{
    juce::AudioBuffer<float> audio (channels, realSamples);
    // Channels get one of seven pitches, repeating from the eighth channel on, so neighbouring
    // channels differ.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < realSamples; ++i)
            audio.setSample (c, i, 0.3f * std::sin ((float) i * 0.02f * (float) (1 + c % 7)));
    auto bytes = encodeInFormatOf (juce::File ("/claimed.ogg"), audio, 44100.0, 16);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // The last page: its header is 27 bytes and its segment table, then the segments.
    for (auto i = (juce::int64) bytes.getSize() - 27; i >= 0; --i)
        if (std::memcmp (data + i, "OggS", 4) == 0)
        {
            auto* page = data + i;
            // Byte 26 counts the segments and the table after it holds their lengths. With three
            // segments of 255, 255 and 90 the page is 27 + 3 + 600 = 630 bytes. The CRC covers
            // exactly that range.
            size_t size = 27 + page[26];
            for (int s = 0; s < page[26]; ++s)
                size += page[27 + s];
            // The granule position takes bytes 6 to 13, lowest byte first.
            for (int b = 0; b < 8; ++b)
                page[6 + b] = (juce::uint8) (claimedSamples >> (8 * b));
            // Has to come after the granule is written, since the CRC covers it; a decoder drops a
            // page whose checksum does not match.
            const auto crc = oggPageCrc (page, size);
            for (int b = 0; b < 4; ++b)
                page[22 + b] = (juce::uint8) (crc >> (8 * b));
            return bytes;
        }
    return {};
}

namespace
{
/** The packets of an Ogg stream's first logical stream, the page fields they came with dropped. */
std::vector<juce::MemoryBlock> oggPackets (const juce::MemoryBlock& stream)
{
    std::vector<juce::MemoryBlock> packets;
    // Lives outside the page loop so that a packet which runs over a page's end is continued by
    // the next page.
    juce::MemoryBlock current;
    const auto* data = static_cast<const juce::uint8*> (stream.getData());
    size_t at = 0;
    while (at + 27 <= stream.getSize() && std::memcmp (data + at, "OggS", 4) == 0)
    {
        const auto* page = data + at;
        const int segments = page[26];
        auto body = at + 27 + (size_t) segments;
        for (int s = 0; s < segments; ++s)
        {
            const auto lacing = page[27 + s];
            current.append (data + body, lacing);
            body += lacing;
            // A segment of 255 bytes means the packet goes on; a shorter one ends it. A 600-byte
            // packet is 255, 255, 90, and one of exactly 510 bytes is 255, 255, 0.
            if (lacing < 255)
            {
                packets.push_back (current);
                current.reset();
            }
        }
        at = body;
    }
    return packets;
}

/** Appends pages holding the packets, each page closing with its last packet's granule (or -1 when none ends on it). */
void writeOggPages (juce::MemoryOutputStream& out, const std::vector<const juce::MemoryBlock*>& packets,
                    const std::vector<juce::int64>& granules, juce::uint32 serial, juce::uint32& sequence, bool first,
                    bool last)
{
    std::vector<juce::uint8> lacing;
    juce::MemoryBlock body;
    juce::int64 granule = -1;
    bool continued = false; // the page starts with the rest of a packet
    const auto flush = [&] (bool endsStream)
    {
        juce::MemoryBlock page;
        juce::MemoryOutputStream p (page, false);
        p.write ("OggS", 4);
        p.writeByte (0);
        // The header flags: 1 for a page that begins inside a packet, 2 for the stream's first
        // page, 4 for its last.
        p.writeByte ((char) ((continued ? 1 : 0) | (first ? 2 : 0) | (endsStream ? 4 : 0)));
        p.writeInt64 (granule);
        p.writeInt ((int) serial);
        // The caller owns the counter, so page numbers run on across several calls for the same
        // stream.
        p.writeInt ((int) sequence++);
        p.writeInt (0);
        p.writeByte ((char) lacing.size());
        p.write (lacing.data(), lacing.size());
        p.write (body.getData(), body.getSize());
        // Flushing trims the block to the bytes written. Without it the block may be larger than
        // the page, and both the CRC and the copy below would take in the excess.
        p.flush();
        auto* bytes = static_cast<juce::uint8*> (page.getData());
        const auto crc = oggPageCrc (bytes, page.getSize());
        for (int b = 0; b < 4; ++b)
            bytes[22 + b] = (juce::uint8) (crc >> (8 * b));
        out.write (page.getData(), page.getSize());
        lacing.clear();
        body.reset();
        // Back to "no packet ends here" for the next page, and only the first page of a call may
        // carry the first-page flag.
        granule = -1;
        first = false;
    };
    for (size_t k = 0; k < packets.size(); ++k)
    {
        const auto& packet = *packets[k];
        size_t offset = 0;
        for (;;)
        {
            // When the packet's size is a multiple of 255, the last round has n = 0 and still adds
            // a lacing value of 0, which marks the packet's end.
            const auto n = juce::jmin ((size_t) 255, packet.getSize() - offset);
            lacing.push_back ((juce::uint8) n);
            body.append (static_cast<const char*> (packet.getData()) + offset, n);
            offset += n;
            const bool ended = n < 255;
            if (ended)
                granule = granules[k];
            // A page can hold no more than 255 segments, so a full table forces a flush even
            // inside a packet. Otherwise pages are closed at a packet's end once they pass 4000
            // bytes.
            if (lacing.size() == 255 || (ended && body.getSize() > 4000))
            {
                // If the final packet fills its page, nothing is left for the flush after the
                // loop, so the end-of-stream flag must be set here.
                flush (last && ended && k + 1 == packets.size());
                continued = ! ended;
            }
            if (ended)
                break;
        }
    }
    if (! lacing.empty())
        flush (last);
}
} // namespace

juce::MemoryBlock makeLongOgg (int channels, double seconds)
{
    // A steady tone that repeats every hop of a long block, so one decoded block sounds like the next.
    constexpr int hopGuess = 1024;
    // Ten whole cycles per 1024 samples, about 430.7 Hz.
    const auto frequency = 10.0 * 44100.0 / hopGuess;
    juce::AudioBuffer<float> audio (channels, 16 * hopGuess);
    audio.clear();
    for (int c = 0; c < juce::jmin (2, channels); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 44100.0));
    const auto encoded = encodeInFormatOf (juce::File ("/long.ogg"), audio, 44100.0, 16);
    const auto packets = oggPackets (encoded);
    // Three header packets and at least five audio packets are needed to pick one from the middle,
    // and the identification header must reach byte 28, which is read next.
    if (packets.size() < 8 || packets[0].getSize() < 30)
        return {};

    // A long block follows a long block by half its size; the identification header gives the size's exponent.
    const auto sizes = static_cast<const juce::uint8*> (packets[0].getData())[28];
    // The high four bits hold the long block's exponent: 11 means 2048 samples and a hop of 1024.
    const auto hop = (juce::int64) 1 << ((sizes >> 4) - 1);
    // The middle audio packet, clear of the tone's start and end. With 19 packets it is number 3 +
    // 8 = 11.
    const auto& repeated = packets[3 + (packets.size() - 3) / 2];

    const auto total = (juce::int64) std::llround (seconds * 44100.0);
    // The hops needed, rounded up, plus one packet that yields no samples. One second at a hop of
    // 1024 takes 44 + 1 = 45 packets, whose granules run 0, 1024, ... 44032 and then 44100, capped
    // from 45056 so the stream ends at the exact length.
    const auto count = (size_t) ((total + hop - 1) / hop + 1);
    juce::uint32 serial = 0;
    const auto* head = static_cast<const juce::uint8*> (encoded.getData());
    // The serial number is stored lowest byte first at offset 14, so it is put together from the
    // top byte down.
    for (int b = 3; b >= 0; --b)
        serial = (serial << 8) | head[14 + b];

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    juce::uint32 sequence = 0;
    // Vorbis wants the identification header alone on the first page and the audio to start on a
    // new one. Each call flushes its last page, so three calls give that layout.
    writeOggPages (out, { &packets[0] }, { 0 }, serial, sequence, true, false);
    writeOggPages (out, { &packets[1], &packets[2] }, { 0, 0 }, serial, sequence, false, false);
    std::vector<const juce::MemoryBlock*> audioPackets (count, &repeated);
    std::vector<juce::int64> audioGranules (count);
    for (size_t k = 0; k < count; ++k)
        audioGranules[k] = juce::jmin (total, (juce::int64) k * hop); // the first packet only primes the decoder
    writeOggPages (out, audioPackets, audioGranules, serial, sequence, false, true);
    out.flush();
    return bytes;
}

namespace
{
/** An RF64 WAV's chunks up to its data chunk's header: "ds64" with the RIFF size and data length given, then
    a mono 16-bit "fmt ". */
void writeRf64Header (juce::MemoryOutputStream& out, juce::int64 riffSize, juce::int64 dataLength)
{
    out.write ("RF64", 4);
    // -1 is 0xffffffff in the 32-bit size fields here and in the data chunk, which in RF64 sends
    // the reader to "ds64" for the real value.
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    // Three 64-bit values and a 32-bit table count, which is 0 as no table follows.
    out.writeInt (28);
    out.writeInt64 (riffSize);
    out.writeInt64 (dataLength);
    // The number of frames, at 2 bytes for each mono 16-bit frame.
    out.writeInt64 (dataLength / 2);
    out.writeInt (0);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (44100 * 2);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (-1);
}

constexpr int rf64DataBytes = 100;
} // namespace

juce::MemoryBlock makeRf64WithHugeSamplerChunk()
{
    juce::MemoryOutputStream out;
    writeRf64Header (out, 0, rf64DataBytes);
    out.writeRepeatedByte (0, rf64DataBytes);
    out.write ("smpl", 4);
    // Claims 4294967280 bytes, though only 60 follow. The data length before it is true, so a
    // reader that steps over the data lands on this chunk.
    out.writeInt ((int) 0xfffffff0);
    out.writeRepeatedByte (0, 60);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeRf64ClaimingData (juce::int64 dataLength)
{
    juce::MemoryOutputStream out;
    // The RIFF size covers the file, so the reader's walk comes to the data chunk.
    constexpr int headerBytes = 80;
    // 80 is 12 for the RIFF start, 36 for "ds64", 24 for "fmt " and 8 for the data header, so it
    // must change with writeRf64Header. The size leaves out its own first 8 bytes: 80 + 100 - 8 =
    // 172.
    writeRf64Header (out, headerBytes + rf64DataBytes - 8, dataLength);
    out.writeRepeatedByte (0, rf64DataBytes);
    return out.getMemoryBlock();
}

bool writeSparseWav (const juce::File& file, int channels, int sampleRate, juce::int64 frames)
{
    const auto frameBytes = channels * 2;
    const auto dataBytes = frames * frameBytes;
    // The RIFF size field has 32 bits. For stereo, 1073741814 frames give 4294967292 and still
    // fit; one more frame does not.
    if (dataBytes + 36 > 0xffffffffLL)
        return false;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (std::uint32_t) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) (std::uint32_t) dataBytes);
    // The header must be on disk first, because truncate then extends that file to 44 + dataBytes.
    // The added range reads as zeros, which are silent samples.
    return file.replaceWithData (out.getData(), out.getDataSize())
           && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (out.getDataSize() + (size_t) dataBytes)) == 0;
}

} // namespace tx5::test
