#include "core/AudioFormats.h"

#include "core/FileUtils.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace tx5
{

namespace
{
// The MP3 decoder's own delay (MDCT overlap plus the synthesis filter bank), added to the encoder delay.
constexpr std::int64_t decoderDelaySamples = 529;

std::uint32_t readBigEndian32 (const std::uint8_t* p)
{
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | std::uint32_t (p[3]);
}

std::int64_t skipId3v2Tag (juce::InputStream& stream)
{
    std::uint8_t header[10] {};
    if (stream.read (header, 10) != 10 || header[0] != 'I' || header[1] != 'D' || header[2] != '3')
        return 0;
    const auto size = (std::int64_t (header[6] & 0x7f) << 21) | (std::int64_t (header[7] & 0x7f) << 14)
                      | (std::int64_t (header[8] & 0x7f) << 7) | std::int64_t (header[9] & 0x7f);
    const auto hasFooter = (header[5] & 0x10) != 0;
    return 10 + size + (hasFooter ? 10 : 0);
}

// JUCE's WAV and AIFF readers decode 8, 16, 24 and 32-bit samples only, and read whole frames through a
// buffer of this size: a larger frame never advances and the read loops forever.
constexpr int pcmReadBufferBytes = 480 * 3 * 4;

bool isReadablePcm (const juce::AudioFormatReader& reader)
{
    const auto bits = reader.bitsPerSample;
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32)
           && (juce::uint64) reader.numChannels * bits / 8 <= (juce::uint64) pcmReadBufferBytes;
}

/** A sample data size claims no more frames than the stream holds bytes: JUCE takes the claim as the length, so
    a few corrupt bytes would ask a whole-file read for gigabytes. A truncated file reads what it has. */
void boundLengthByStream (juce::AudioFormatReader& reader)
{
    const auto total = reader.input != nullptr ? reader.input->getTotalLength() : -1;
    const auto frameBytes = (juce::int64) reader.numChannels * reader.bitsPerSample / 8;
    if (total >= 0 && frameBytes > 0)
        reader.lengthInSamples = juce::jmin (reader.lengthInSamples, total / frameBytes);
    // An RF64 size past 2^63 reads as a negative length, which JUCE's reads turn into a huge sample count.
    reader.lengthInSamples = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
}

/** The chunk layout of a RIFF (WAV) or FORM (AIFF) file. */
struct ChunkLayout
{
    /** A chunk that starts with a 16-bit count of entries, each of which takes at least entryBytes. */
    struct CountedChunk
    {
        juce::String name;
        int entryBytes;
    };

    bool bigEndian;
    std::vector<juce::String> containers;        // "RIFF", "RF64" or "FORM"
    std::vector<juce::String> allocatingChunks;  // chunks the reader allocates their declared length for
    std::vector<juce::String> hiddenChunks;      // chunks the reader is never shown
    std::vector<CountedChunk> countedChunks;     // hidden when their count cannot fit their bytes
};

const ChunkLayout& layoutOf (const juce::WavAudioFormat*)
{
    static const ChunkLayout wav { false, { "RIFF", "RF64" }, { "bext", "smpl", "inst", "INST", "cue " }, {}, {} };
    return wav;
}

// JUCE's parser of Apple Loops categories ("cate") reads past its buffer when the chunk ends inside a tag.
// The categories are metadata nothing here uses, so the reader sees such chunks as filler. The reader also
// reads as many markers or comments as their chunk's count says, past the chunk's end: seconds for every
// reader of a file of a few bytes. A marker is an id, a position and a padded name (8 bytes at least), a
// comment a time stamp, a marker id and a text length (8 bytes).
const ChunkLayout& layoutOf (const juce::AiffAudioFormat*)
{
    static const ChunkLayout aiff { true, { "FORM" }, { "INST" }, { "cate" }, { { "MARK", 8 }, { "COMT", 8 } } };
    return aiff;
}

/** What a walk over a file's chunks found. */
struct ChunkScan
{
    // A chunk the reader allocates memory for claims more bytes than the stream holds: JUCE's readers
    // allocate the declared length first, up to 4 GB for a few corrupt bytes. Or an RF64 data length that
    // JUCE's reader would add to its position past what a signed position holds.
    bool oversized = false;
    std::vector<juce::int64> hiddenNamePositions;
};

/** Whether a counted chunk's count claims more entries than its bytes hold; reads the count at the stream's
    position. */
bool countCannotFit (juce::InputStream& stream, const ChunkLayout& layout, const juce::String& name, juce::int64 bytes)
{
    for (const auto& counted : layout.countedChunks)
        if (counted.name == name)
        {
            if (bytes < 2)
                return true;
            const auto count = (juce::int64) (std::uint16_t) (layout.bigEndian ? stream.readShortBigEndian() : stream.readShort());
            return 2 + count * counted.entryBytes > bytes;
        }
    return false;
}

/** Walks the chunks from the stream's position; leaves the position. */
ChunkScan scanChunks (juce::InputStream& stream, const ChunkLayout& layout)
{
    ChunkScan scan;
    const auto start = stream.getPosition();
    auto total = stream.getTotalLength();
    if (total < 0)
        return scan;

    const auto readLength = [&] { return (juce::int64) (std::uint32_t) (layout.bigEndian ? stream.readIntBigEndian() : stream.readInt()); };
    const auto readName = [&]
    {
        char name[4] {};
        return stream.read (name, 4) == 4 ? juce::String (name, 4) : juce::String();
    };
    const auto isOneOf = [] (const std::vector<juce::String>& names, const juce::String& name)
    { return std::find (names.begin(), names.end(), name) != names.end(); };

    const auto container = readName();
    if (isOneOf (layout.containers, container))
    {
        readLength();
        readName(); // "WAVE", "AIFF" or "AIFC"

        // An RF64 file keeps its data chunk's length in a "ds64" chunk, which JUCE's reader takes only as the
        // first chunk (it reads past any other first name) and then steps over the data by that length.
        juce::int64 rf64DataLength = 0;
        if (container == "RF64" && readName() == "ds64")
        {
            const auto length = readLength();
            const auto chunkEnd = stream.getPosition() + length + (length & 1);
            stream.readInt64(); // the RIFF size
            rf64DataLength = stream.readInt64();
            if (length < 28 || ! stream.setPosition (chunkEnd))
                total = 0; // the reader refuses the file
            // The reader steps over the data by this length plus its padding from a position within the file.
            scan.oversized = rf64DataLength > std::numeric_limits<juce::int64>::max() - total - 1;
        }

        while (! scan.oversized && stream.getPosition() + 8 <= total)
        {
            const auto namePosition = stream.getPosition();
            const auto name = readName();
            auto length = readLength();
            if (name == "data" && rf64DataLength > 0)
                length = rf64DataLength;
            const auto bodyStart = stream.getPosition();
            const auto remaining = total - bodyStart;
            scan.oversized = length > remaining && isOneOf (layout.allocatingChunks, name);
            if (isOneOf (layout.hiddenChunks, name) || countCannotFit (stream, layout, name, juce::jmin (length, remaining)))
                scan.hiddenNamePositions.push_back (namePosition);
            // A chunk that runs past the end ends the walk. Chunks are padded to an even length (WAV) or an
            // even position (AIFF).
            if (length >= remaining)
                break;
            auto next = bodyStart + length;
            next += layout.bigEndian ? (next & 1) : (length & 1);
            if (! stream.setPosition (next))
                break;
        }
    }
    stream.setPosition (start);
    return scan;
}

/** Reads as its source; deletes the source only while it owns it. */
class SourceWrappingStream : public juce::InputStream
{
public:
    SourceWrappingStream (juce::InputStream& sourceToUse, bool ownsSource) : source (sourceToUse), owned (ownsSource) {}

    ~SourceWrappingStream() override
    {
        if (owned)
            delete &source;
    }

    void setOwnsSource (bool ownsSource) { owned = ownsSource; }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }
    int read (void* destination, int bytes) override { return source.read (destination, bytes); }

protected:
    juce::InputStream& source;

private:
    bool owned;
};

/** Reads as its source, except that the chunk names at the given positions read as "JUNK", which readers skip. */
class ChunkHidingStream final : public SourceWrappingStream
{
public:
    ChunkHidingStream (juce::InputStream& sourceToUse, bool ownsSource, std::vector<juce::int64> namePositions)
        : SourceWrappingStream (sourceToUse, ownsSource), hidden (std::move (namePositions))
    {
    }

    int read (void* destination, int bytes) override
    {
        const auto position = source.getPosition();
        const auto count = source.read (destination, bytes);
        for (const auto name : hidden)
            for (juce::int64 i = juce::jmax (name, position); i < juce::jmin (name + 4, position + count); ++i)
                static_cast<char*> (destination)[i - position] = "JUNK"[i - name];
        return count;
    }

private:
    std::vector<juce::int64> hidden;
};

/** How a decoder shows that it has taken the last of its stream: FLAC's and MP3's ask whether the stream is
    exhausted once they have given all they decoded and need more; Vorbis's asks for bytes and gets none, and
    may by then have decoded ahead into its reservoir. */
enum class EndSign
{
    exhaustedAsked,
    emptyRead
};

/** Reads as its source and notes when the decoder reading it has come to the stream's end. */
class EndWatchingStream final : public SourceWrappingStream
{
public:
    EndWatchingStream (juce::InputStream& sourceToUse, bool ownsSource, EndSign signToWatch)
        : SourceWrappingStream (sourceToUse, ownsSource), sign (signToWatch)
    {
    }

    bool ended = false;

    bool setPosition (juce::int64 position) override
    {
        // A decoder that goes back (to start over after scanning, or to its data after reading the tail for a
        // seek table) has not ended yet.
        if (position < source.getPosition())
            ended = false;
        return source.setPosition (position);
    }

    bool isExhausted() override
    {
        const auto exhausted = source.isExhausted();
        ended = ended || (exhausted && sign == EndSign::exhaustedAsked);
        return exhausted;
    }

    int read (void* destination, int bytes) override
    {
        const auto count = source.read (destination, bytes);
        ended = ended || (count <= 0 && bytes > 0 && sign == EndSign::emptyRead);
        return count;
    }

private:
    EndSign sign;
};

/** A compressed format's reader whose length starts as its header's claim, which the bytes cannot confirm (a
    FLAC or Ogg header may claim billions of samples in a few bytes). Reads go to the decoder in small pieces;
    once the decoder has come to the stream's end in a piece read from where the last one ended, the length is
    lowered to where its sound stops in that piece (or, for a decoder that reads ahead, to the piece's end plus
    what it may still hold), so a caller that reads up to the length stops where the audio stops. */
class DecodedLengthReader final : public juce::AudioFormatReader
{
public:
    DecodedLengthReader (std::unique_ptr<juce::AudioFormatReader> decoderToUse, EndWatchingStream& watchedStream,
                         int samplesHeldByDecoder, int mostSamplesPerByte)
        : AudioFormatReader (nullptr, decoderToUse->getFormatName()),
          decoder (std::move (decoderToUse)),
          watched (watchedStream),
          heldSamples (samplesHeldByDecoder)
    {
        sampleRate = decoder->sampleRate;
        bitsPerSample = decoder->bitsPerSample;
        // No more than the bytes could hold: the claim sizes what callers set up before they read.
        const auto bytes = watched.getTotalLength();
        lengthInSamples = bytes >= 0 ? juce::jmin (decoder->lengthInSamples, bytes * mostSamplesPerByte)
                                     : decoder->lengthInSamples;
        numChannels = decoder->numChannels;
        usesFloatingPointData = decoder->usesFloatingPointData;
        metadataValues = decoder->metadataValues;
        // A decoder that came to the end while opening (its headers are cut short) gives nothing more.
        endedWhileOpening = watched.ended;
        watched.ended = false;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        constexpr int pieceSamples = 256;
        auto ok = true;
        for (int done = 0; done < numSamples;)
        {
            const auto count = juce::jmin (pieceSamples, numSamples - done);
            const auto position = startSampleInFile + done;
            // After a seek the decoder may have touched the end while searching, not while decoding.
            const auto sequential = position == nextStart;
            watched.ended = false;
            ok = decoder->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer + done, position, count) && ok;
            nextStart = position + count;
            if (sequential && (watched.ended || std::exchange (endedWhileOpening, false)))
            {
                const auto offset = startOffsetInDestBuffer + done;
                const auto end = heldSamples > 0 ? nextStart + heldSamples
                                                 : position + endOfSound (destSamples, numDestChannels, offset, count);
                lengthInSamples = juce::jmin (lengthInSamples, end);
            }
            done += count;
        }
        return ok;
    }

private:
    /** One past the last sample of the piece that is not zero in some channel (the decoder fills zeros past
        its end). */
    static int endOfSound (int* const* destSamples, int numDestChannels, int offset, int count)
    {
        int end = 0;
        for (int c = 0; c < numDestChannels; ++c)
            if (const auto* channel = destSamples[c])
                for (int i = count; i > end; --i)
                    if (channel[offset + i - 1] != 0) // a float's zero has all bits clear as well
                    {
                        end = i;
                        break;
                    }
        return end;
    }

    std::unique_ptr<juce::AudioFormatReader> decoder;
    EndWatchingStream& watched; // the decoder's input, which it owns
    int heldSamples;
    juce::int64 nextStart = 0;
    bool endedWhileOpening = false;
};

/** Whether libFLAC gets through the stream's metadata to its frames. JUCE's reader opens a stream whose metadata
    its decoder cannot get through, and the decoder then stops without ever reading on, so nothing would show
    where its audio ends. Leaves the position. */
bool flacReachesItsFrames (juce::InputStream& stream)
{
    using Decoder = FLAC__StreamDecoder;
    const auto start = stream.getPosition();
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return false;
    const auto status = FLAC__stream_decoder_init_stream (
        decoder,
        [] (const Decoder*, FLAC__byte buffer[], size_t* bytes, void* client)
        {
            *bytes = (size_t) juce::jmax (0, static_cast<juce::InputStream*> (client)->read (buffer, (int) *bytes));
            return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        },
        [] (const Decoder*, FLAC__uint64 offset, void* client)
        {
            const auto moved = static_cast<juce::InputStream*> (client)->setPosition ((juce::int64) offset);
            return moved ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        },
        [] (const Decoder*, FLAC__uint64* offset, void* client)
        {
            *offset = (FLAC__uint64) static_cast<juce::InputStream*> (client)->getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        },
        [] (const Decoder*, FLAC__uint64* length, void* client)
        {
            *length = (FLAC__uint64) static_cast<juce::InputStream*> (client)->getTotalLength();
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        },
        [] (const Decoder*, void* client) -> FLAC__bool { return static_cast<juce::InputStream*> (client)->isExhausted(); },
        [] (const Decoder*, const FLAC__Frame*, const FLAC__int32* const[], void*)
        { return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE; },
        nullptr,
        [] (const Decoder*, FLAC__StreamDecoderErrorStatus, void*) {},
        &stream);
    auto reaches = status == FLAC__STREAM_DECODER_INIT_STATUS_OK && FLAC__stream_decoder_process_until_end_of_metadata (decoder);
    const auto state = FLAC__stream_decoder_get_state (decoder);
    reaches = reaches && (state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC || state == FLAC__STREAM_DECODER_READ_FRAME);
    FLAC__stream_decoder_delete (decoder);
    stream.setPosition (start);
    return reaches;
}

/** Whether every link of a chained Ogg Vorbis stream has the first link's channel count: JUCE's reader copies
    that many channels from whatever a later link decodes, past the end of a link with fewer. Leaves the
    position. */
bool vorbisLinksKeepTheirChannels (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    ov_callbacks callbacks {
        [] (void* buffer, size_t size, size_t count, void* source) -> size_t
        {
            if (size == 0)
                return 0;
            const auto wanted = (int) std::min<size_t> (size * count, (size_t) std::numeric_limits<int>::max());
            return (size_t) juce::jmax (0, static_cast<juce::InputStream*> (source)->read (buffer, wanted)) / size;
        },
        [] (void* source, ogg_int64_t offset, int whence) -> int
        {
            auto* in = static_cast<juce::InputStream*> (source);
            if (whence == SEEK_CUR)
                offset += in->getPosition();
            else if (whence == SEEK_END)
                offset += in->getTotalLength();
            return in->setPosition (offset) ? 0 : -1;
        },
        nullptr, // the stream stays its owner's
        [] (void* source) -> long { return (long) static_cast<juce::InputStream*> (source)->getPosition(); }
    };
    OggVorbis_File file;
    bool keep = false;
    if (ov_open_callbacks (&stream, &file, nullptr, 0, callbacks) == 0) // a failed open clears itself
    {
        const auto* first = ov_info (&file, 0);
        keep = first != nullptr;
        for (int link = 1; keep && link < (int) ov_streams (&file); ++link)
        {
            const auto* info = ov_info (&file, link);
            keep = info != nullptr && info->channels == first->channels;
        }
        ov_clear (&file);
    }
    stream.setPosition (start);
    return keep;
}

/** How a compressed format's decoder ends and how many samples one byte of its file can decode to at most. */
struct DecodedLengthTraits
{
    EndSign sign;
    int samplesHeldByDecoder;
    int mostSamplesPerByte;
};

/** Opens the format's reader on a watched stream and wraps it in a DecodedLengthReader; refuses a rate no device
    plays. */
template <typename Open>
juce::AudioFormatReader* openWithDecodedLength (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails,
                                               DecodedLengthTraits traits, Open&& open)
{
    if (sourceStream == nullptr)
        return nullptr;
    // The watching stream is the decoder's input from here; it hands the source back on failure.
    auto* watched = new EndWatchingStream (*sourceStream, deleteStreamIfOpeningFails, traits.sign);
    std::unique_ptr<juce::AudioFormatReader> reader (open (watched));
    if (reader == nullptr || ! isPlayableSampleRate (reader->sampleRate))
        return nullptr; // the reader owns the watching stream, which hands the source back
    watched->setOwnsSource (true);
    return new DecodedLengthReader (std::move (reader), *watched, traits.samplesHeldByDecoder, traits.mostSamplesPerByte);
}

/** FLAC or Ogg Vorbis, reading no further than the decoder really gives. */
template <typename Format>
class DecodedLengthAudioFormat final : public Format
{
public:
    explicit DecodedLengthAudioFormat (DecodedLengthTraits traitsToUse, bool (*canDecode) (juce::InputStream&) = nullptr)
        : traits (traitsToUse), decodable (canDecode)
    {
    }

    bool canHandleFile (const juce::File& file) override { return Format::canHandleFile (file) && isRegularFile (file); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override
    {
        if (sourceStream != nullptr && decodable != nullptr && ! decodable (*sourceStream))
        {
            if (deleteStreamIfOpeningFails)
                delete sourceStream;
            return nullptr;
        }
        return openWithDecodedLength (sourceStream, deleteStreamIfOpeningFails, traits,
                                      [this] (juce::InputStream* in) { return Format::createReaderFor (in, true); });
    }

private:
    DecodedLengthTraits traits;
    bool (*decodable) (juce::InputStream&);
};

/** A float WAV's or AIFF's reader whose samples that are not finite (NaN, infinities) read as silence: no
    analysis, filter or device ever gets them. */
class FiniteSamplesReader final : public juce::AudioFormatReader
{
public:
    explicit FiniteSamplesReader (std::unique_ptr<juce::AudioFormatReader> sourceToUse)
        : AudioFormatReader (nullptr, sourceToUse->getFormatName()), source (std::move (sourceToUse))
    {
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        lengthInSamples = source->lengthInSamples;
        numChannels = source->numChannels;
        usesFloatingPointData = true;
        metadataValues = source->metadataValues;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const auto ok = source->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
        for (int c = 0; c < numDestChannels; ++c)
            if (auto* channel = reinterpret_cast<float*> (destSamples[c]))
                for (int i = startOffsetInDestBuffer; i < startOffsetInDestBuffer + numSamples; ++i)
                    if (! std::isfinite (channel[i]))
                        channel[i] = 0.0f;
        return ok;
    }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
};

/** JUCE's WAV or AIFF format, refusing the files its reader would read wrongly or hang on. */
template <typename Format>
class CheckedPcmAudioFormat final : public Format
{
public:
    bool canHandleFile (const juce::File& file) override { return Format::canHandleFile (file) && isRegularFile (file); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override
    {
        if (sourceStream == nullptr)
            return nullptr;
        auto scan = scanChunks (*sourceStream, layoutOf ((const Format*) this));
        if (scan.oversized)
        {
            if (deleteStreamIfOpeningFails)
                delete sourceStream;
            return nullptr;
        }

        // The hiding stream is the reader's input from here; it hands the source back on failure.
        ChunkHidingStream* hiding = nullptr;
        if (! scan.hiddenNamePositions.empty())
            hiding = new ChunkHidingStream (*sourceStream, deleteStreamIfOpeningFails, std::move (scan.hiddenNamePositions));
        std::unique_ptr<juce::AudioFormatReader> reader (
            Format::createReaderFor (hiding != nullptr ? hiding : sourceStream, hiding != nullptr || deleteStreamIfOpeningFails));
        if (reader == nullptr)
            return nullptr;
        if (hiding != nullptr)
            hiding->setOwnsSource (true);
        if (isReadablePcm (*reader) && isPlayableSampleRate (reader->sampleRate))
        {
            boundLengthByStream (*reader);
            if (reader->usesFloatingPointData)
                return new FiniteSamplesReader (std::move (reader));
            return reader.release();
        }

        // The caller keeps its stream, e.g. to try the next format.
        if (! deleteStreamIfOpeningFails)
        {
            if (hiding != nullptr)
                hiding->setOwnsSource (false);
            else
                reader->input = nullptr;
        }
        return nullptr;
    }
};
} // namespace

std::optional<Mp3GaplessInfo> readMp3GaplessInfo (juce::InputStream& stream)
{
    const auto restore = [&stream] { stream.setPosition (0); };

    stream.setPosition (0);
    const auto frameStart = skipId3v2Tag (stream);
    if (! stream.setPosition (frameStart))
        return restore(), std::nullopt;

    // First frame: header, side info, then the "Xing"/"Info" tag with LAME's extension.
    std::uint8_t frame[256] {};
    if (stream.read (frame, (int) sizeof (frame)) != (int) sizeof (frame))
        return restore(), std::nullopt;
    restore();

    if (frame[0] != 0xff || (frame[1] & 0xe0) != 0xe0)
        return std::nullopt;

    const auto versionBits = (frame[1] >> 3) & 3; // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    const auto layerBits = (frame[1] >> 1) & 3;   // 1 = layer III
    if (layerBits != 1 || versionBits == 1)
        return std::nullopt;

    const auto isMpeg1 = versionBits == 3;
    const auto isMono = ((frame[3] >> 6) & 3) == 3;
    const auto sideInfoSize = isMpeg1 ? (isMono ? 17 : 32) : (isMono ? 9 : 17);
    const auto samplesPerFrame = isMpeg1 ? 1152 : 576;

    auto p = 4 + sideInfoSize;
    const auto tag = juce::String::fromUTF8 ((const char*) frame + p, 4);
    if (tag != "Xing" && tag != "Info")
        return std::nullopt;

    const auto flags = readBigEndian32 (frame + p + 4);
    p += 8;
    if ((flags & 1) == 0)
        return std::nullopt;
    const auto frames = (std::int64_t) readBigEndian32 (frame + p);
    p += 4;
    if ((flags & 2) != 0) p += 4;
    if ((flags & 4) != 0) p += 100;
    if ((flags & 8) != 0) p += 4;

    // LAME extension: 9-byte encoder name, then 12 bytes to the 24-bit delay/padding field.
    if (p + 24 > (int) sizeof (frame))
        return std::nullopt;
    const auto encoder = juce::String::fromUTF8 ((const char*) frame + p, 4);
    if (encoder != "LAME" && encoder != "Lavf" && encoder != "Lavc")
        return std::nullopt;

    const auto* field = frame + p + 21;
    const auto encoderDelay = (std::int64_t (field[0]) << 4) | (std::int64_t (field[1]) >> 4);
    const auto padding = (std::int64_t (field[1] & 0x0f) << 8) | std::int64_t (field[2]);

    Mp3GaplessInfo info;
    info.leadingSamplesToSkip = encoderDelay + decoderDelaySamples;
    info.lengthInSamples = frames * samplesPerFrame - encoderDelay - padding;
    if (info.lengthInSamples <= 0)
        return std::nullopt;
    return info;
}

namespace
{
/** A word JUCE's MP3 decoder takes for a frame header. */
bool isMpegFrameHeader (std::uint32_t word)
{
    const auto layer = 4 - (int) ((word >> 17) & 3);
    return (word & 0xffe00000) == 0xffe00000 && layer != 4 && ((word >> 12) & 15) != 15 && ((word >> 10) & 3) != 3
           && (word & 3) != 2;
}

/** True when a frame header follows the ID3 tag within the stretch JUCE's decoder searches. JUCE accepts a
    stream with a Xing/Info tag and no frame, and its first seek then reads before its frame table. Leaves the
    position. */
bool hasMpegFrame (juce::InputStream& stream)
{
    constexpr int searchedBytes = 32769;
    const auto start = stream.getPosition();
    std::uint8_t id3[10] {};
    auto frameStart = start;
    if (stream.read (id3, 10) == 10 && id3[0] == 'I' && id3[1] == 'D' && id3[2] == '3' && id3[4] != 0xff
        && ((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80) == 0)
        frameStart += 10 + ((std::int64_t (id3[6]) << 21) | (std::int64_t (id3[7]) << 14) | (std::int64_t (id3[8]) << 7) | id3[9]);

    auto found = false;
    if (stream.setPosition (frameStart))
    {
        juce::HeapBlock<std::uint8_t> bytes (searchedBytes);
        const auto count = stream.read (bytes, searchedBytes);
        std::uint32_t word = 0;
        for (int i = 0; i < count && ! found; ++i)
        {
            word = (word << 8) | bytes[i];
            found = i >= 3 && isMpegFrameHeader (word);
        }
    }
    stream.setPosition (start);
    return found;
}
} // namespace

bool TrimmedMp3AudioFormat::canHandleFile (const juce::File& file)
{
    return MP3AudioFormat::canHandleFile (file) && isRegularFile (file);
}

juce::AudioFormatReader* TrimmedMp3AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                 bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    if (! hasMpegFrame (*sourceStream))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    const auto gapless = readMp3GaplessInfo (*sourceStream);
    const auto open = [this, &gapless] (juce::InputStream* in) -> juce::AudioFormatReader*
    {
        auto* reader = MP3AudioFormat::createReaderFor (in, true);
        if (reader == nullptr || ! gapless.has_value())
            return reader;
        const auto start = juce::jmin (gapless->leadingSamplesToSkip, reader->lengthInSamples);
        const auto length = juce::jmin (gapless->lengthInSamples, reader->lengthInSamples - start);
        return new juce::AudioSubsectionReader (reader, start, length, true);
    };
    // The frame count of a Xing tag is a claim like FLAC's; JUCE's decoder asks for more only once it has given
    // all it decoded. It decodes 1152 samples from as little as a frame's 4-byte header (a free-format frame).
    constexpr int mp3MostSamplesPerByte = 1152 / 4;
    return openWithDecodedLength (sourceStream, deleteStreamIfOpeningFails,
                                  { EndSign::exhaustedAsked, 0, mp3MostSamplesPerByte }, open);
}

const juce::StringArray sampleAudioExtensions { "wav", "aif", "aiff", "flac", "mp3", "ogg" };

bool isSampleAudioFile (const juce::File& file)
{
    return hasExtensionIgnoringCase (file, sampleAudioExtensions);
}

juce::String sampleAudioFilePattern()
{
    juce::StringArray patterns;
    for (const auto& extension : sampleAudioExtensions)
        patterns.add ("*." + extension + ";*." + extension.toUpperCase());
    return patterns.joinIntoString (";");
}

bool isPlayableSampleRate (double sampleRate)
{
    return sampleRate >= 1000.0 && sampleRate <= 768000.0;
}

bool lengthIsUnconfirmed (const juce::AudioFormatReader& reader)
{
    return dynamic_cast<const DecodedLengthReader*> (&reader) != nullptr;
}

void registerBasicFormats (juce::AudioFormatManager& manager)
{
    // JUCE's Vorbis reader decodes ahead into a reservoir of this many samples.
    constexpr int vorbisReservoirSamples = 4096;
    // A FLAC frame of up to 65536 samples takes 8 bytes at least (its header alone); a Vorbis packet gives at
    // most 4096 samples and takes a byte at least.
    constexpr int flacMostSamplesPerByte = 65536 / 8;
    constexpr int vorbisMostSamplesPerByte = 4096;
    manager.registerFormat (new CheckedPcmAudioFormat<juce::WavAudioFormat>(), true);
    manager.registerFormat (new CheckedPcmAudioFormat<juce::AiffAudioFormat>(), false);
    manager.registerFormat (new DecodedLengthAudioFormat<juce::FlacAudioFormat> (
                                { EndSign::exhaustedAsked, 0, flacMostSamplesPerByte }, flacReachesItsFrames),
                            false);
    manager.registerFormat (new DecodedLengthAudioFormat<juce::OggVorbisAudioFormat> (
                                { EndSign::emptyRead, vorbisReservoirSamples, vorbisMostSamplesPerByte },
                                vorbisLinksKeepTheirChannels),
                            false);
    manager.registerFormat (new TrimmedMp3AudioFormat(), false);
}

} // namespace tx5
