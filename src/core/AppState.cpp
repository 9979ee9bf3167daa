/*
 * Turns registered bindings into one value tree and back. Saving lets each binding that has a save
 * callback write its child, then streams the whole tree behind a six-byte header. Loading checks
 * the bytes first, refills the existing root in place, and hands each restoring binding the child
 * with its id. The first save or load raises a flag that changes what registration does: before it
 * a binding waits for the load, after it the binding gets its child through a posted message.
 * Passes over the bindings work on a copy of the list, because callbacks may change the list
 * itself.
 */
#include "core/AppState.h"
#include "core/UserFile.h"

#include <juce_events/juce_events.h>

#include <cstring>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[AppState] " + line);
}

// Written as the type of the saved root and compared on load, so changing this string makes blocks
// saved earlier fail the root type test.
const juce::Identifier rootType { "TX5AppState" };
// Used at two levels: on the root it holds the format version, on a binding's child the version
// given by that binding.
const juce::Identifier versionProperty { "version" };

/** Walks JUCE's value-tree binary form the way ValueTree::readFromStream and var::readFromStream do, and
    refuses counts that the remaining bytes cannot hold (JUCE trusts them: a few bytes can ask it for
    gigabytes, billions of loop turns or endless recursion). */
class TreeBlockCheck
{
public:
    // Borrows the bytes without copying them, so they must stay alive for as long as the check
    // runs.
    TreeBlockCheck (const juce::uint8* data, size_t size) : data_ (data), size_ (size) {}

    // An empty type name stands for an invalid tree. That may end a list of children further down,
    // but at the top it means there is nothing to load. Bytes left over after the tree are not
    // looked at.
    bool checkTopLevelTree()
    {
        juce::String type;
        if (! readString (type) || type.isEmpty())
            return false;
        return checkTreeBody (1);
    }

private:
    // Cannot wrap below zero, because position_ moves only after a test that enough bytes are
    // left.
    size_t remaining() const noexcept { return size_ - position_; }

    // Looks for the terminating zero only within the remaining bytes, so an unterminated string
    // fails instead of running past the block. The bytes 'a', 'b', 0 give "ab" and move the
    // position by 3, terminator included.
    bool readString (juce::String& text)
    {
        const auto* start = data_ + position_;
        const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));
        if (end == nullptr)
            return false;
        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int) (end - start));
        position_ += (size_t) (end - start) + 1;
        return true;
    }

    // The first byte holds the number of value bytes in its low seven bits and the sign in its top
    // bit; the value follows with its lowest byte first. So 02 2C 01 reads as 0x012C, which is
    // 300, and 81 05 reads as -5.
    bool readCompressedInt (int& value)
    {
        if (remaining() < 1)
            return false;
        const auto sizeByte = data_[position_++];
        value = 0;
        // A zero size byte is the complete encoding of 0, with no value bytes behind it.
        if (sizeByte == 0)
            return true;

        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;

        juce::uint32 number = 0;
        for (int i = 0; i < numBytes; ++i)
            number |= (juce::uint32) data_[position_++] << (8 * i);
        value = (sizeByte & 0x80) != 0 ? -(int) number : (int) number;
        return true;
    }

    bool skip (size_t bytes)
    {
        // Compares against what is left rather than adding to the position, so a huge count cannot
        // overflow the sum.
        if (remaining() < bytes)
            return false;
        position_ += bytes;
        return true;
    }

    // Expects the type name to have been read by the caller. What follows is a property count,
    // that many name and value pairs, a child count, and the children, each starting with its own
    // type name.
    bool checkTreeBody (int depth)
    {
        // Trees and values share one depth count: the root is 1, its property values 2, the
        // elements of an array among them 3. The limit bounds the recursion here and, for blocks
        // that pass, in the reader that follows.
        if (depth > AppState::maxNestingDepth)
            return false;

        int numProperties = 0;
        if (! readCompressedInt (numProperties))
            return false;
        if (numProperties < 0)
            return true; // JUCE stops reading this tree here
        // Even an empty name takes one byte for its terminator, so a count above the remaining
        // bytes cannot be met. A count of 1000000 with 20 bytes left is refused before the loop
        // starts.
        if ((size_t) numProperties > remaining())
            return false;

        for (int i = 0; i < numProperties; ++i)
        {
            juce::String name;
            if (! readString (name))
                return false;
            // An empty name has no value behind it in the reader's view, so the next bytes are
            // taken as another name. Checking a value here would put this walk out of step with
            // the reader.
            if (name.isNotEmpty() && ! checkVar (depth + 1))
                return false;
        }

        int numChildren = 0;
        if (! readCompressedInt (numChildren))
            return false;
        // A negative count passes, since the loop below then runs zero times, just as it does in
        // the reader.
        if (numChildren > 0 && (size_t) numChildren > remaining())
            return false;

        for (int i = 0; i < numChildren; ++i)
        {
            juce::String type;
            if (! readString (type))
                return false;
            if (type.isEmpty())
                return true; // JUCE stops at an invalid child
            if (! checkTreeBody (depth + 1))
                return false;
        }

        return true;
    }

    // A value is its length, a marker byte for its type, and the payload. The length includes the
    // marker; a length of zero or less is an empty value with no marker at all.
    bool checkVar (int depth)
    {
        if (depth > AppState::maxNestingDepth)
            return false;

        int numBytes = 0;
        if (! readCompressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if (remaining() < 1)
            return false;

        // Numbers and bools move by the fixed size the reader takes for them, whatever length was
        // stored, so that both walks stay at the same byte.
        switch (data_[position_++])
        {
            case 1: return skip (4);          // int
            case 6: return skip (8);          // int64
            case 4: return skip (8);          // double
            case 2: case 3: return true;      // bools
            // The marker has already been consumed and is part of the length: a stored length of 6
            // leaves 5 bytes to skip.
            case 5: case 8: return skip ((size_t) numBytes - 1); // string, binary

            case 7: // array
            {
                int count = 0;
                if (! readCompressedInt (count))
                    return false;
                // Each element needs at least its own length byte, which makes the remaining size
                // an upper bound for the count.
                if (count > 0 && (size_t) count > remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! checkVar (depth + 1))
                        return false;
                return true;
            }

            default: return skip ((size_t) numBytes - 1);
        }
    }

    const juce::uint8* data_;
    const size_t size_;
    // Index of the next unread byte; it never exceeds size_.
    size_t position_ = 0;
};

/** Properties a tree of a state block keeps (no binding writes a tenth of them); the rest are not read. */
constexpr int maxPropertiesPerTree = 256;

/** ValueTree::readFromStream, but a tree keeps only its first maxPropertiesPerTree properties: JUCE looks up
    every property it adds among those before (and pools its name), so a tree of a million properties took
    minutes. The bytes have passed TreeBlockCheck. */
juce::ValueTree readTreeKeepingProperties (juce::MemoryInputStream& input, int& dropped)
{
    const auto type = input.readString();
    // The invalid tree returned here is the signal that ends the caller's loop over children.
    if (type.isEmpty())
        return {};

    juce::ValueTree tree (type);
    const int numProperties = input.readCompressedInt();
    // TreeBlockCheck stopped at the same place, so anything read beyond it would be unchecked
    // bytes.
    if (numProperties < 0)
        return tree;
    for (int i = 0; i < numProperties; ++i)
    {
        const auto name = input.readString();
        if (name.isEmpty())
            continue; // JUCE skips it too, and reads the next name where the value would be
        // The limit counts stored properties, so a repeated name below it overwrites its value and
        // takes no extra room. With 300 different names, 256 are kept and 44 are dropped.
        if (tree.getNumProperties() < maxPropertiesPerTree)
        {
            tree.setProperty (name, juce::var::readFromStream (input), nullptr);
            continue;
        }
        // The value starts with its own length, so it can be stepped over without building it or
        // pooling its name.
        const int numBytes = input.readCompressedInt();
        if (numBytes > 0)
            input.skipNextBytes (numBytes);
        ++dropped;
    }

    const int numChildren = input.readCompressedInt();
    for (int i = 0; i < numChildren; ++i)
    {
        auto child = readTreeKeepingProperties (input, dropped);
        if (! child.isValid())
            break;
        tree.appendChild (child, nullptr);
    }
    return tree;
}

// The result is a handle to a node shared with the parent, so what a caller writes through it
// lands in the parent's tree.
juce::ValueTree getOrAppendChild (juce::ValueTree& parent, const juce::Identifier& type)
{
    auto child = parent.getChildWithName (type);
    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        parent.appendChild (child, nullptr);
    }
    return child;
}

// Overwrites properties of the same name and leaves the others alone. A value that is not an
// object changes nothing.
void copyMembersAsProperties (const juce::var& object, juce::ValueTree& tree)
{
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& member : dynamic->getProperties())
            tree.setProperty (member.name, member.value, nullptr);
}
} // namespace

// Bindings --------------------------------------------------------------------------------------------------

AppState::ScopedBinding::ScopedBinding (AppState& owner, Binding binding)
    : owner_ (owner), token_ (owner.registerBinding (std::move (binding)))
{
}

// Uses the owner by reference, so the AppState must outlive this object.
AppState::ScopedBinding::~ScopedBinding()
{
    owner_.unregisterBinding (token_);
}

AppState::AppState (std::function<void()> onTreeChanged)
    : onTreeChanged_ (std::move (onTreeChanged)), root_ (rootType)
{
    ensureVersionProperty();
    // Attached after the version has been set, so constructing the state does not report a change.
    root_.addListener (&rootListener_);
    log ("Constructed");
}

AppState::~AppState()
{
    root_.removeListener (&rootListener_);
    self_.reset();
    log ("Destroyed (remaining bindings: " + juce::String ((int) bindings_.size()) + ")");
}

// Reached through rootListener_, which hears changes in nested children as well as in the root
// itself.
void AppState::treeChanged()
{
    if (onTreeChanged_)
        onTreeChanged_();
}

// Tokens count up and are not reused, so a message posted for one binding cannot reach a later
// one. Ids are not checked for duplicates: two bindings with the same id share one child.
int AppState::registerBinding (Binding binding)
{
    const auto token = nextToken_++;
    bindings_.push_back ({ token, binding.id, binding.version, std::move (binding.save), std::move (binding.restore) });
    const auto& entry = bindings_.back();

    log ("registerBinding '" + entry.id.toString() + "' token=" + juce::String (token)
         + (restoreReady_ ? " (draining now)" : " (buffered)"));

    if (restoreReady_ && entry.restore)
    {
        auto child = root_.getChildWithName (entry.id);
        if (child.isValid())
        {
            std::weak_ptr<AppState*> weakSelf = self_;
            // Posted instead of called directly, so registerBinding returns its token before the
            // restore callback runs. The captured handle keeps the child node alive until then.
            juce::MessageManager::callAsync ([weakSelf, token, id = entry.id, child]
            {
                if (const auto self = weakSelf.lock())
                    (*self)->drainLateBinding (token, id, child);
            });
        }
    }

    return token;
}

// Looks the binding up again by token, because the list may have changed between the post and this
// call.
void AppState::drainLateBinding (int token, const juce::Identifier& id, const juce::ValueTree& child)
{
    const auto entry = std::find_if (bindings_.begin(), bindings_.end(), [token] (const auto& e) { return e.token == token; });
    if (entry == bindings_.end())
    {
        log ("  late-drain skipped: binding token " + juce::String (token) + " unregistered before async fire");
        return;
    }

    if (! entry->restore)
        return;

    try
    {
        const auto restore = entry->restore; // the callback may unregister its own binding
        restore (child);
        log ("  binding '" + id.toString() + "' restored (late drain async)");
    }
    catch (const std::exception& e)
    {
        log ("  binding '" + id.toString() + "' late-drain restore FAILED: " + e.what());
    }
}

// An unknown token is only logged. Erasing keeps the order of the other entries, and that is the
// order in which callbacks run.
void AppState::unregisterBinding (int token)
{
    const auto entry = std::find_if (bindings_.begin(), bindings_.end(), [token] (const auto& e) { return e.token == token; });
    if (entry == bindings_.end())
    {
        log ("unregisterBinding token=" + juce::String (token) + " NOT FOUND");
        return;
    }

    log ("unregisterBinding '" + entry->id.toString() + "' token=" + juce::String (token));
    bindings_.erase (entry);
}

// Saving ----------------------------------------------------------------------------------------------------

juce::ValueTree AppState::getOrCreateChild (const juce::Identifier& type)
{
    return getOrAppendChild (root_, type);
}

// Children without a saving binding stay untouched, so data loaded for a binding that was not
// registered is written out again. If a save callback throws, its child keeps whatever it held at
// that point and the next binding still gets its turn.
void AppState::snapshotAllBindings()
{
    log ("snapshotAllBindings (" + juce::String ((int) bindings_.size()) + " bindings)");

    // A copy: a save callback may register or unregister bindings.
    const auto entries = bindings_;
    for (const auto& entry : entries)
    {
        if (! entry.save)
            continue;

        auto child = getOrCreateChild (entry.id);
        // Set before the callback runs, so save already finds the current version on its child.
        child.setProperty (versionProperty, entry.version, nullptr);
        try
        {
            entry.save (child);
            log ("  snapshot '" + entry.id.toString() + "' ok");
        }
        catch (const std::exception& e)
        {
            log ("  snapshot '" + entry.id.toString() + "' FAILED: " + e.what());
        }
    }

    // The tree now holds saved data, so bindings registered from here on are served from it even
    // if nothing was ever loaded.
    restoreReady_ = true;
}

void AppState::serialize (juce::MemoryBlock& block)
{
    log ("=== serialize START (bindings=" + juce::String ((int) bindings_.size()) + ") ===");
    snapshotAllBindings();

    // The tag fills bytes 0 to 3, the version bytes 4 and 5 with the low byte first, and the tree
    // starts at byte 6; deserialize relies on these offsets.
    juce::MemoryOutputStream stream (256);
    stream.write ("TXAS", 4);
    stream.writeShort ((short) formatVersion);
    root_.writeToStream (stream);
    block.replaceAll (stream.getData(), stream.getDataSize());

    log ("=== serialize END (" + juce::String ((int) block.getSize()) + " bytes) ===");
}

// Restoring -------------------------------------------------------------------------------------------------

bool AppState::isReadableTree (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;
    return TreeBlockCheck (static_cast<const juce::uint8*> (data), size).checkTopLevelTree();
}

// An empty block or a cut-off header returns without calling any binding. An unknown format or a
// failed parse still goes on to restore the bindings, from the tree as it stood before.
void AppState::deserialize (const void* data, int sizeInBytes)
{
    log ("=== deserialize START (" + juce::String (sizeInBytes) + " bytes) ===");

    if (data == nullptr || sizeInBytes <= 0)
    {
        restoreReady_ = true;
        log ("  empty payload " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " marking restore ready");
        return;
    }

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto size = (size_t) sizeInBytes;

    if (size >= 4 && std::memcmp (bytes, "TXAS", 4) == 0)
    {
        // Tag and version need six bytes. Without this test, size - 6 would wrap to a huge
        // unsigned number for a size of 4 or 5.
        if (size < 6)
        {
            log ("  binary header truncated " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " aborting");
            restoreReady_ = true;
            return;
        }

        // The version is only logged; it does not change how the tree is read.
        const auto version = (int) juce::ByteOrder::littleEndianShort (bytes + 4);
        log ("  format=TXAS version=" + juce::String (version));

        juce::ValueTree loaded;
        // The check has to come first: readTreeKeepingProperties has no depth limit of its own and
        // takes the counts as they are.
        if (isReadableTree (bytes + 6, size - 6))
        {
            juce::MemoryInputStream stream (bytes + 6, size - 6, false);
            int dropped = 0;
            loaded = readTreeKeepingProperties (stream, dropped);
            if (dropped > 0)
                log ("  " + juce::String (dropped) + " properties past " + juce::String (maxPropertiesPerTree)
                     + " in one tree not read");
        }

        // The root is touched only once the loaded tree is known to be usable, so a bad block
        // leaves the current content in place.
        if (loaded.isValid() && loaded.hasType (rootType))
        {
            // Detached during the swap, so that loading does not report each removed and added
            // node as a change. The root node itself stays the same, and handles to it remain
            // usable.
            root_.removeListener (&rootListener_);
            root_.removeAllProperties (nullptr);
            root_.removeAllChildren (nullptr);
            for (int i = 0; i < loaded.getNumProperties(); ++i)
            {
                const auto name = loaded.getPropertyName (i);
                root_.setProperty (name, loaded.getProperty (name), nullptr);
            }
            // The loaded tree is dropped: its children move over instead of being copied (a large block held twice).
            while (loaded.getNumChildren() > 0)
            {
                // A node can have only one parent, so it is removed before it is appended. Taking
                // index 0 each time keeps the children in order.
                auto child = loaded.getChild (0);
                loaded.removeChild (0, nullptr);
                root_.appendChild (child, nullptr);
            }
            root_.addListener (&rootListener_);
            log ("  tree loaded: " + juce::String (root_.getNumChildren()) + " children");
        }
        else
        {
            log ("  binary parse FAILED or wrong root type");
        }
    }
    else if (bytes[0] == '{' || bytes[0] == '\t' || bytes[0] == '\n' || bytes[0] == '\r' || bytes[0] == ' ')
    {
        log ("  legacy JSON detected " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " importing");
        // JUCE's strings read past a character cut off at their end (here the end of the host's block).
        const auto* text = static_cast<const char*> (data);
        if (juce::CharPointer_UTF8::isValidString (text, sizeInBytes))
            importLegacyJson (juce::String::fromUTF8 (text, sizeInBytes));
        else
            log ("  legacy JSON is not valid UTF-8 " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " ignoring");
    }
    else
    {
        log ("  unknown state format " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " ignoring");
    }

    ensureVersionProperty();
    // Raised before the callbacks run: a binding registered inside one is not in the copied list
    // and depends on the late drain to get its child.
    restoreReady_ = true;
    restoreAllBindings();
}

// A callback that throws counts as neither restored nor missed. With three bindings, one lacking a
// child and one throwing, the log shows restored=1 missed=1.
void AppState::restoreAllBindings()
{
    int restored = 0;
    int missed = 0;

    const auto entries = bindings_;
    for (const auto& entry : entries)
    {
        if (! entry.restore)
            continue;

        const auto child = root_.getChildWithName (entry.id);
        if (! child.isValid())
        {
            log ("  binding '" + entry.id.toString() + "' " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                 + " no child in tree, skipping");
            ++missed;
            continue;
        }

        try
        {
            entry.restore (child);
            log ("  binding '" + entry.id.toString() + "' restore ok");
            ++restored;
        }
        catch (const std::exception& e)
        {
            log ("  binding '" + entry.id.toString() + "' restore FAILED: " + e.what());
        }
    }

    log ("=== deserialize END (restored=" + juce::String (restored) + " missed=" + juce::String (missed) + ") ===");
}

// Merges into the current root instead of replacing it: a section that is absent or of the wrong
// kind leaves its child as it was.
void AppState::importLegacyJson (const juce::String& text)
{
    const auto parsed = UserFile::parseJson (text, UserFile::largeFileBytes);
    if (parsed.getDynamicObject() == nullptr)
    {
        log ("  legacy JSON parse failed");
        return;
    }

    if (const auto ui = parsed["ui"]; ui.getDynamicObject() != nullptr)
    {
        auto child = getOrCreateChild ("ui");
        copyMembersAsProperties (ui, child);
        log ("  legacy import: ui");
    }

    if (const auto smode = parsed["smode"]; smode.getDynamicObject() != nullptr)
    {
        auto child = getOrCreateChild ("smode");
        copyMembersAsProperties (smode, child);
        if (const auto* stemFiles = smode["stemFiles"].getArray())
        {
            // The copy above stored the array as a plain property. It is replaced by a "stems"
            // child with one "stem" per entry, so two file names become two nodes and the list is
            // not kept twice.
            child.removeProperty ("stemFiles", nullptr);
            juce::ValueTree stems ("stems");
            for (const auto& file : *stemFiles)
            {
                juce::ValueTree stem ("stem");
                stem.setProperty ("file", file.toString(), nullptr);
                stems.appendChild (stem, nullptr);
            }
            child.appendChild (stems, nullptr);
        }
        log ("  legacy import: smode");
    }

    if (const auto* slots = parsed["midi"].getArray())
    {
        auto child = getOrCreateChild ("midi");
        // Old slots go first, so the imported list replaces them. Entries that are not objects are
        // skipped and leave no gap: object, null, object gives two slots.
        child.removeAllChildren (nullptr);
        for (const auto& element : *slots)
        {
            if (element.getDynamicObject() == nullptr)
                continue;
            juce::ValueTree slot ("slot");
            copyMembersAsProperties (element, slot);
            child.appendChild (slot, nullptr);
        }
        log ("  legacy import: midi (" + juce::String (child.getNumChildren()) + " slots)");
    }
}

// Fills a gap only; a version that came with a loaded block is kept.
void AppState::ensureVersionProperty()
{
    if (! root_.hasProperty (versionProperty))
        root_.setProperty (versionProperty, (int) formatVersion, nullptr);
}

} // namespace tx5
