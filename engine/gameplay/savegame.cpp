/*
 * Saves and restores the running game as an XML document held in mDocument. Every Write and Read
 * helper works through a cursor element, mCurrent, which AddElement, EnterElement, NextElement and
 * LeaveElement move, and each subsystem's Save or Load runs with the cursor on its own element.
 * Save builds the tree and prints it on one line. It deflates the text with zlib and writes a
 * fixed header, the stream head, a length word and the rest of the stream to a temporary file,
 * which is flushed and then moved over the target. Loading goes through OpenDocument: ReadDocument
 * bounds the file, strips the header, inflates, limits element depth, parses and checks the
 * signature. CheckDocument then confirms the resources the restore would open, before Load
 * replaces the scene, player, symbols and subsystems in a set order. Numbers, vectors and times
 * are stored as element text, times relative to the game clock, and byte blocks as Base64.
 */
#include "engine/gameplay/savegame.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <algorithm>
#include <vector>

#include <tinyxml.h>
#include <zlib.h>

#include "engine/core/tarvel.h"
#include "engine/gameplay/control.h"
#include "engine/gameplay/control_bunker_wall.h"
#include "engine/gameplay/inventory.h"
#include "engine/script/script.h"
#include "engine/script/script_handles.h"
#include "engine/world/actor.h"
#include "engine/world/scene.h"
#include "platform/d3dx9/d3dx9_tex.h"
#include "platform/win32/crt.h"
#include "platform/win32/win32.h"

namespace {

// Decimal text to an integer as atoi reads it, held within 32 bits.
int32_t TextToInt(const char* text)
{
    // strtoll stops at the first non-digit and gives 0 when no digits begin the text; values past
    // 32 bits are clamped, so "3000000000" reads as INT32_MAX rather than wrapping.
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Whether text begins with a number (after blanks and a sign).
bool BeginsWithNumber(const char* text)
{
    // Only the start is checked; GetAttributeInt uses this to tell an attribute with no number
    // from one that is literally 0.
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '+' || *text == '-')
        ++text;
    return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

// A double beyond the range of float becomes an infinity, not an
// out-of-range conversion.
float NarrowToFloat(double value)
{
    // atof results outside float range, such as 1e300, map to a signed infinity; values inside are
    // rounded by the cast.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
}

// The 64 characters in index order; Base64EncodeBlock indexes it with 6-bit values from 0 to 63.
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character values for decoding; characters outside the alphabet count as 0.
struct Base64Table {
    // Zero-filled, so '=' padding and any foreign character decode as 0 instead of failing.
    uint8_t value[256] = {};
    constexpr Base64Table()
    {
        // Built at compile time: each alphabet character maps back to its index.
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<uint8_t>(i);
    }
};
constexpr Base64Table kBase64Decode;

// Encodes one to three bytes as four characters, padding what is missing.
void Base64EncodeBlock(const uint8_t* in, uint32_t count, char* out)
{
    // Missing input bytes count as zero so the shifts below stay defined, and '=' stands for them.
    // Example: the single byte 0x4D gives indices 19 and 16, so two characters plus "==".
    const uint8_t b0 = in[0];
    const uint8_t b1 = count > 1 ? in[1] : 0;
    const uint8_t b2 = count > 2 ? in[2] : 0;
    out[0] = kBase64Alphabet[b0 >> 2];
    out[1] = kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    out[2] = count > 1 ? kBase64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
    out[3] = count > 2 ? kBase64Alphabet[b2 & 0x3F] : '=';
}

std::string Base64Encode(const uint8_t* in, uint32_t count)
{
    std::string text;
    // Four characters per started group of three: 5 bytes give (5+2)/3*4 = 8 characters, the last
    // group holding two bytes and one '='. A count of 0 gives an empty string.
    text.resize((static_cast<size_t>(count) + 2) / 3 * 4);
    char* out = text.data();
    uint32_t i = 0;
    // Full groups come first; i + 3 <= count avoids the unsigned wrap that count - 3 would have
    // for counts below 3.
    for (; i + 3 <= count; i += 3, out += 4)
        Base64EncodeBlock(in + i, 3, out);
    // A tail of one or two bytes is padded.
    if (i < count)
        Base64EncodeBlock(in + i, count - i, out);
    return text;
}

// Decodes the characters of one group (two to four of them) into
// `count` (one to three) bytes.
void Base64DecodeBlock(const char* in, uint32_t count, uint8_t* out)
{
    // A group of count bytes uses count + 1 characters: 3 bytes need 4, 2 need 3, 1 needs 2;
    // unused slots stay 0.
    uint8_t c[4] = {};
    for (uint32_t k = 0; k <= count; ++k)
        c[k] = kBase64Decode.value[static_cast<unsigned char>(in[k])];
    out[0] = static_cast<uint8_t>((c[0] << 2) | (c[1] >> 4));
    if (count > 1)
        out[1] = static_cast<uint8_t>((c[1] << 4) | (c[2] >> 2));
    if (count > 2)
        out[2] = static_cast<uint8_t>((c[2] << 6) | c[3]);
}

uint32_t Base64Decode(const char* text, size_t length, uint8_t* out, uint32_t count)
{
    // Only whole groups the text holds are decoded, never past its end.
    uint32_t written = 0;
    size_t pos = 0;
    // Each round needs at least two characters left, the fewest that make one byte; pos advances
    // by 4 even when the group was short.
    while (written < count && pos + 2 <= length) {
        // Caps the group at the room left in out, so out never receives more than count bytes.
        uint32_t bytes = count - written < 3 ? count - written : 3;
        const size_t have = length - pos;
        // A truncated last group yields only the bytes its characters make. Example: count 5 and
        // length 6 give 3 bytes from the first group; then have is 2, so 1 byte, 4 written in all.
        if (have < bytes + 1)
            bytes = static_cast<uint32_t>(have - 1);
        Base64DecodeBlock(text + pos, bytes, out + written);
        written += bytes;
        pos += 4;
    }
    // The caller learns how many bytes were filled; the rest of out is left untouched.
    return written;
}

} // namespace

// No document exists until Save or OpenDocument creates one; the root and cursor pointers are only
// meaningful while mDocument lives.
cTarvelSavegame::cTarvelSavegame() : mDocument(nullptr), mRoot(nullptr), mCurrent(nullptr) {}

cTarvelSavegame::~cTarvelSavegame()
{
    // Deleting the document frees every element, the root and the cursor target included.
    delete mDocument;
    mDocument = nullptr;
}

namespace {

constexpr const char* kSourceFile = ".\\source\\class_savegame";
constexpr const char* kLoadPrefix = "Error while processing savegame file: ";
constexpr const char* kCannotBeLoaded = "Savegame file cannot be loaded.";
constexpr const char* kParseError = "Parse error. This savegame file is most probably broken.";
constexpr const char* kSceneMissing = "Scene file can not be loaded.";
// Resource type passed to Exists for a mobile's "File"; WorldRefusal reports it in its message.
constexpr int kMobileResourceType = 7;

// Little-endian, as GetU32 reads it back; PutU32 likewise writes 0x01020304 as 04 03 02 01.
void PutU16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* at)
{
    // Inverse of PutU32.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// A text field of the header: at most size - 1 characters, the rest zero.
void PutText(uint8_t* at, size_t size, const char* text)
{
    // No terminator is written; the header is zero-filled beforehand, so a name of at most size -
    // 1 characters still ends in a zero byte. A longer name is cut.
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(at, text, length);
}

// Whether a picture of this name is in the archive, as the image reader
// looks it up.
bool ImageExists(const cTarvelString& name)
{
    // Tries the TGA, DDS and generic image kinds in turn; any hit counts.
    cTarvelResource& archive = gTarvel.mResources;
    return archive.Exists(name.c_str(), kResourceTga) || archive.Exists(name.c_str(), kResourceDds) ||
           archive.Exists(name.c_str(), kResourceImage);
}

// The text of an element's first child, "" when it has none.
cTarvelString ElementText(const TiXmlElement* element)
{
    // A null element, no child, or a first child that is not text all give the empty string.
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    return child && child->ToText() ? cTarvelString(child->Value()) : cTarvelString("");
}

// What the restore of a scene or an actor element could not take whole:
// what it opens by name through readers that end the game on a missing
// file (the actors of mobiles, "File" of a free, an actor's or a linked
// mobile; the pictures of views, a mesh's or a layer's colour map, each
// "Image"; the textures of particle systems), and script machines with more
// run states than a machine takes. Returns the refusal for the first.
// Characters the loader skips (their script is not in the archive) are not
// looked into.
cTarvelString WorldRefusal(const TiXmlElement* element, const cTarvelString& state)
{
    // Matches go by element name and its parent element's name, so the same tag under another
    // parent is not looked at.
    const std::string name = element->Value();
    const std::string parent =
        element->Parent() && element->Parent()->ToElement() ? element->Parent()->ToElement()->Value() : "";
    if (name == "NPC") {
        const char* actor = element->Attribute("name");
        const cTarvelString resource = cTarvelString(actor ? actor : "") + "." + state;
        // An NPC with no name, an empty name, or whose "<name>.<state>" resource of type 2 is
        // absent is not looked into, nor are its children; "OFF" is always looked into.
        const bool skipped = !actor || !*actor ||
                             (std::strcmp(actor, "OFF") != 0 && !gTarvel.mResources.Exists(resource.c_str(), 2));
        if (skipped)
            return "";
    }
    if (name == "Script" && (parent == "Scene" || parent == "NPC" || parent == "PC")) {
        // The machine would lose where every script of it waits.
        uint32_t states = 0;
        // Counting stops at the first State above kMaxSavedStates, so exactly kMaxSavedStates
        // states are still accepted.
        for (const TiXmlElement* e = element->FirstChildElement("State"); e; e = e->NextSiblingElement("State"))
            if (++states > cTarvelScript::kMaxSavedStates)
                return kParseError;
        return "";
    }
    cTarvelString image;
    if (name == "File" && (parent == "FreeMobile" || parent == "Mobile" || parent == "LinkedMobile")) {
        const cTarvelString mobile = ElementText(element);
        // An empty File is not checked.
        if (mobile.Length() > 0 && !gTarvel.mResources.Exists(mobile.c_str(), kMobileResourceType))
            return "Resource not found: <7> " + mobile;
    } else if (name == "ColorMap" && (parent == "MeshSetting" || parent == "ViewLayer")) {
        image = ElementText(element);
    } else if (name == "Image" && parent == "View") {
        const char* attribute = element->Attribute("name");
        image = attribute ? attribute : "";
    } else if (name == "Texture" && parent == "Particle") {
        image = ElementText(element);
    }
    // One check serves the three picture cases above; empty names are passed over.
    if (image.Length() > 0 && !ImageExists(image))
        return "Image file not found: " + image;
    // Depth-first over child elements; the first refusal found in document order wins.
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const cTarvelString missing = WorldRefusal(child, state);
        if (missing.Length() > 0)
            return missing;
    }
    return "";
}

// The deepest element nesting of the text, counted before the parser (which
// recurses per level) sees it. Anything that might open an element counts,
// so the estimate is never below what the parser builds.
int ElementDepth(const char* text, size_t length)
{
    // depth counts currently open tags; deepest is the highest value depth reached.
    int depth = 0, deepest = 0;
    size_t i = 0;
    // Searched within the length: strstr would measure the rest of the text
    // at every tag, which the address checker makes quadratic.
    const std::string_view whole(text, length);
    // Moves i just past the next occurrence of end, or to length when there is none, so an
    // unclosed comment ends the scan.
    auto skipPast = [&](std::string_view end) {
        const size_t found = whole.find(end, i);
        i = found != std::string_view::npos ? found + end.size() : length;
    };
    while (i < length) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        // Comments and CDATA sections can hold '<' that opens nothing, so they are skipped whole.
        if (std::strncmp(text + i, "<!--", 4) == 0) {
            skipPast("-->");
        } else if (std::strncmp(text + i, "<![CDATA[", 9) == 0) {
            skipPast("]]>");
        } else if (text[i + 1] == '/') {
            // Clamped at 0, so a stray closing tag cannot push later counts below the real
            // nesting.
            depth = depth > 0 ? depth - 1 : 0;
            skipPast(">");
        } else if (text[i + 1] == '!' || text[i + 1] == '?') {
            // Declarations and processing instructions open no element.
            skipPast(">");
        } else {
            // Everything else counts as an open, even '<' followed by a space, which can only
            // raise the estimate.
            deepest = std::max(deepest, ++depth);
            // To the end of the tag; quoted values may hold '>'.
            char quote = 0;
            for (++i; i < length; ++i) {
                if (quote) {
                    quote = text[i] == quote ? 0 : quote;
                } else if (text[i] == '"' || text[i] == '\'') {
                    quote = text[i];
                } else if (text[i] == '>') {
                    // A self-closing tag such as <b/> opens and closes at once: its level is taken
                    // back, but deepest keeps it. Example: "<a><b/></a>" reaches 2 and ends at 0.
                    if (text[i - 1] == '/')
                        --depth;
                    ++i;
                    break;
                }
            }
        }
    }
    return deepest;
}

// The loader's own helpers for the symbol table.
void BindPlayerSymbol(cTarvelScript* script, const cTarvelActor* player)
{
    // A script without a "PC" symbol of class cActor is left as it is.
    if (!script)
        return;
    if (cTarvelScriptValue* symbol = script->FindSymbol("PC", "cActor"))
        symbol->object = gScriptHandles.Bind(player, eScriptObjectType::Actor);
}

// A temporary file beside the target that is moved over it once it is
// complete and on the disk.
cTarvelString TemporaryPath(const cTarvelString& path)
{
    // The target name with ".tmp" appended, so the file lies in the target's own folder.
    return path + ".tmp";
}

bool FlushAndClose(int fd)
{
    // FlushFileBuffers needs the OS handle behind the CRT descriptor; -1 means there is none,
    // which counts as not flushed.
    const intptr_t handle = crt::_get_osfhandle(fd);
    const bool flushed = handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle));
    // The descriptor is closed even when the flush failed; the result is true only if both
    // succeeded.
    return crt::_close(fd) == 0 && flushed;
}

bool WriteAll(int fd, const void* bytes, uint32_t count)
{
    // A single _write call; a partial write counts as failure and is not retried.
    return count == 0 || crt::_write(fd, bytes, count) == int(count);
}

} // namespace

// Also clears the root and cursor, which pointed into the document just deleted.
void cTarvelSavegame::FreeDocument()
{
    delete mDocument;
    mDocument = nullptr;
    mRoot = mCurrent = nullptr;
}

// Writes under the cursor and leaves it where it started, since each AddElement here is matched by
// a LeaveElement.
void cTarvelSavegame::WriteGlobals()
{
    cTarvelGraphics& graphics = gTarvel.mGraphics;
    AddElement("Globals");
    WriteString("State", gTarvel.mGameState);
    WriteString("LastScene", gTarvel.mPreviousSceneName);
    // The controller keeps one interface word; both stored words carry it.
    WriteInt("GameState", int32_t(gTarvel.mGameplay.mStateFlags));
    WriteInt("SaveState", int32_t(gTarvel.mGameplay.mStateFlags));
    WriteString("Lightset", gTarvel.mLights.mName);
    // Depth of field and the post effect exclude each other in the file: with depth of field on,
    // no PostFX element is written.
    if (graphics.mDepthOfField) {
        AddElement("FOD");
        WriteFloat("Blur", graphics.mBlurParameter);
        WriteVec2("FocalDistance", graphics.mFocalPlane, graphics.mFocalTarget);
        WriteInt("Timed", graphics.mFocalTransition ? 1 : 0);
        WriteFloat("Duration", graphics.mFocalTransitionDuration);
        // Times are stored relative to the game clock; see WriteTime.
        WriteTime("StartTime", graphics.mFocalTransitionStart);
        LeaveElement();
    } else if (graphics.mPostEffect.technique && gTarvel.mConfig.PostEffects != 0) {
        AddElement("PostFX");
        WriteString("Shader", graphics.mPostEffect.shader ? graphics.mPostEffect.shader->mName : cTarvelString(""));
        WriteString("Technique", graphics.mPostEffect.techniqueName ? graphics.mPostEffect.techniqueName : "");
        WriteTime("StartTime", graphics.mPostEffectStart);
        WriteFloat("Duration", graphics.mPostEffectDuration);
        WriteInt("Timed", graphics.mTimedPostEffect ? 1 : 0);
        LeaveElement();
    }
    LeaveElement();
}

void cTarvelSavegame::WriteSymbols()
{
    AddElement("Symbols");
    // One Symbol element per entry of the shared table, in table order; ReadSymbols adds them back
    // in the same order.
    for (const cTarvelScriptValue& value : gSharedSymbols) {
        AddElement("Symbol");
        WriteInt("Type", int32_t(value.kind));
        WriteInt("Scope", value.scope);
        WriteString("Name", value.name);
        WriteString("Class", value.className);
        WriteString("AsString", value.string);
        // For byte blocks AsInteger carries the length instead of the integer. CheckDocument
        // checks it against kMaxSymbolBytes before ReadSymbols sizes the buffer from it.
        if (value.kind == kScriptBytes) {
            // The block is written whole and its length with it.
            const uint32_t size = uint32_t(value.bytes.size());
            WriteInt("AsInteger", int32_t(size));
            WriteFloat("AsFloat", value.floatValue);
            WriteInt("AsBoolean", value.boolean ? 1 : 0);
            WriteBinary("AsBinary", value.bytes.data(), size);
        } else {
            WriteInt("AsInteger", value.integer);
            WriteFloat("AsFloat", value.floatValue);
            WriteInt("AsBoolean", value.boolean ? 1 : 0);
        }
        LeaveElement();
    }
    LeaveElement();
}

bool cTarvelSavegame::Save(const cTarvelString& path)
{
    // Drops any document left by an earlier load or check; the cursor then starts at the new root.
    FreeDocument();
    mDocument = new TiXmlDocument();
    // A global TinyXML setting: whitespace inside text is kept so strings round-trip; OpenDocument
    // sets it the same way before parsing.
    TiXmlBase::SetCondenseWhiteSpace(false);
    mRoot = new TiXmlElement("Demogame");
    // ReadDocument refuses any file whose release or game attribute differs from these strings.
    mRoot->SetAttribute("release", "Tarvel 3.0");
    mRoot->SetAttribute("version", 1);
    mRoot->SetAttribute("game", "Kestrelmoor");
    mDocument->LinkEndChild(mRoot);
    mCurrent = mRoot;

    const tTarvelConfig& config = gTarvel.mConfig;
    AddElement("Info");
    AddElement("Project");
    WriteString("Name", gTarvel.mGameplay.mProjectName);
    WriteString("Build", gTarvel.mGameplay.mBuildText);
    LeaveElement();
    AddElement("Configuration");
    WriteString("LocalPath", gTarvel.mProgramFolder);
    WriteString("SaveGamePath", gTarvel.mSavegameFolder);
    WriteInt("Language", int32_t(config.Language));
    WriteInt("Antialiasing", int32_t(config.Antialiasing));
    WriteInt("PerPixelLighting", int32_t(config.PerPixelLighting));
    WriteInt("PostEffects", int32_t(config.PostEffects));
    WriteInt("Shadows", int32_t(config.Shadows));
    WriteInt("ShadowFilter", int32_t(config.ShadowFilter));
    WriteInt("Subtitle", int32_t(config.Subtitle));
    WriteInt("SoundBuffer", int32_t(config.SoundBuffer));
    LeaveElement();
    // Local wall-clock time for the Info element; the binary header below carries UTC instead.
    SYSTEMTIME local{};
    GetLocalTime(&local);
    char saveTime[64];
    std::snprintf(saveTime, sizeof saveTime, "%.4d-%.2d-%.2d %.2d:%.2d", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute);
    WriteString("SaveTime", saveTime);
    LeaveElement();

    WriteGlobals();
    // Each owner writes its own element; the cursor goes back to the root
    // after each, whatever the owner left it on.
    auto element = [this](const char* name, auto&& save) {
        mCurrent = mRoot;
        AddElement(name);
        save();
        mCurrent = mRoot;
    };
    // No PC element is written without a player; CheckDocument and Load treat it as optional.
    if (cTarvelActor* player = gTarvel.mPlayer)
        element("PC", [&] { player->Save(*this); });
    // Called with the cursor on the root, where WriteGlobals or the lambda left it.
    SaveActiveControls(*this);
    element("Camera0", [&] { gTarvel.mCamera.Save(*this); });
    element("Camera1", [&] { gTarvel.mCamera2.Save(*this); });
    element("Inventory", [&] { gTarvel.mInventory.Save(*this); });
    element("PDA", [&] { gTarvel.mPDA.Save(*this); });
    element("Timer", [&] { gTarvel.mTimer.Save(*this); });
    element("Sound", [&] { gTarvel.mSound.Save(*this); });
    if (cTarvelScene* scene = gTarvel.mScene)
        element("Scene", [&] { scene->SaveState(*this); });
    mCurrent = mRoot;
    WriteSymbols();

    // Stream printing puts the document on one line without indentation; the text stays owned by
    // printer after the document is freed.
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    mDocument->Accept(&printer);
    const char* text = printer.CStr();
    // ReadDocument reads this length back from the 4-byte word and refuses anything above
    // kMaxTextLength.
    const uint32_t textLength = uint32_t(printer.Size());
    FreeDocument();

    const cTarvelString temporary = TemporaryPath(path);
    // The target itself is never opened: everything goes to the temporary file, which replaces the
    // target only after a full write and flush.
    const int fd = crt::_open(temporary.c_str(), crt::_O_WRONLY | crt::_O_CREAT | crt::_O_TRUNC | crt::_O_BINARY,
                              crt::_S_IREAD | crt::_S_IWRITE);
    if (fd == -1)
        return SaveFailed("Error opening savegame file.");

    // compressBound leaves room for the worst case, and compress2 sets streamLength to the real
    // size; level 9 is the strongest.
    uLongf streamLength = compressBound(textLength);
    std::vector<uint8_t> stream(streamLength);
    if (compress2(stream.data(), &streamLength, reinterpret_cast<const Bytef*>(text), textLength, 9) != Z_OK ||
        streamLength < kStreamHeadSize) {
        crt::_close(fd);
        crt::_unlink(temporary.c_str());
        return SaveFailed("Error creating savegame file.");
    }

    // Header layout: "sava" at 0, eight 16-bit UTC fields at 4 to 19, player name at 20 (64
    // bytes), scene name at 84 (64 bytes), game state at 148 (16 bytes); the rest stays zero.
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, "sava", 4);
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    const uint16_t fields[8] = {utc.wYear, utc.wMonth, utc.wDayOfWeek, utc.wDay,
                                utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds};
    for (int i = 0; i < 8; ++i)
        PutU16(header + 4 + 2 * i, fields[i]);
    if (gTarvel.mPlayer)
        PutText(header + 20, 64, gTarvel.mPlayer->mName.c_str());
    if (gTarvel.mScene)
        PutText(header + 84, 64, gTarvel.mScene->mHeader.name);
    PutText(header + 148, 16, gTarvel.mGameState.c_str());
    uint8_t length[4];
    PutU32(length, textLength);

    // File order: header, the first kStreamHeadSize bytes of the zlib stream, the 4-byte text
    // length, then the rest of the stream. ReadDocument removes the length word again before
    // inflating, and && stops at the first failed write.
    const bool written = WriteAll(fd, header, kHeaderSize) && WriteAll(fd, stream.data(), kStreamHeadSize) &&
                         WriteAll(fd, length, 4) &&
                         WriteAll(fd, stream.data() + kStreamHeadSize, uint32_t(streamLength - kStreamHeadSize));
    // Closed whether or not writing succeeded, so the descriptor is released on failure too.
    const bool closed = FlushAndClose(fd);
    if (!written || !closed ||
        !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The previous savegame stays as it was.
        crt::_unlink(temporary.c_str());
        return SaveFailed("Error creating savegame file.");
    }
    // A successful save clears any refusal left by an earlier failure.
    mRefusal = "";
    return true;
}

bool cTarvelSavegame::SaveFailed(const char* message)
{
    // Not fatal: ending the process would lose the game that is running,
    // and the save at exit with it.
    mRefusal = message;
    // The message is only printed and kept in mRefusal; the caller gets false.
    std::printf("Error in function cTarvelSavegame::Save\n%s\n", message);
    return false;
}

cTarvelString cTarvelSavegame::ReadDocument(const cTarvelString& path)
{
    // Returns "" on success with mRoot and mCurrent on the root element; any other string is the
    // refusal.
    const int fd = crt::_open(path.c_str(), crt::_O_RDONLY | crt::_O_BINARY);
    if (fd == -1)
        return kCannotBeLoaded;
    // The whole file: the stream cannot be bigger than the deflate bound of
    // the longest text taken.
    const LONG fileLength = crt::_filelength(fd);
    // The size is checked before allocating: the largest accepted file is the header, the length
    // word and the worst-case stream for kMaxTextLength bytes of text.
    if (fileLength < 0 || uint64_t(fileLength) > kHeaderSize + 4 + compressBound(kMaxTextLength)) {
        crt::_close(fd);
        return kCannotBeLoaded;
    }
    std::vector<uint8_t> file(static_cast<size_t>(fileLength));
    uint32_t got = 0;
    // _read may return fewer bytes than asked, so this loops until all are in; an error or an
    // early end stops it.
    while (got < file.size()) {
        const int n = crt::_read(fd, file.data() + got, uint32_t(file.size() - got));
        if (n <= 0)
            break;
        got += uint32_t(n);
    }
    crt::_close(fd);
    if (got != file.size())
        return kCannotBeLoaded;

    // A file too short for a header, or without the mark, is all stream.
    const size_t start = file.size() >= kHeaderSize && std::memcmp(file.data(), "sava", 4) == 0 ? kHeaderSize : 0;
    const size_t size = file.size() - start;
    // Needs at least the stream head, the length word and one more stream byte.
    if (size < kStreamHeadSize + 4 + 1)
        return kCannotBeLoaded;
    const uint8_t* at = file.data() + start;
    // The length word sits right after the stream head, where Save put it.
    const uint32_t textLength = GetU32(at + kStreamHeadSize);
    if (textLength == 0 || textLength > kMaxTextLength)
        return kCannotBeLoaded;
    // The stream in one piece, without the length word.
    std::vector<uint8_t> stream(size - 4);
    std::memcpy(stream.data(), at, kStreamHeadSize);
    std::memcpy(stream.data() + kStreamHeadSize, at + kStreamHeadSize + 4, size - kStreamHeadSize - 4);
    // One byte more than the text, left zero, so c_str ends right after the inflated text.
    std::string text(size_t(textLength) + 1, '\0');
    // inflated starts as the buffer capacity; uncompress sets it to the size produced, which must
    // equal the stored length exactly.
    uLongf inflated = textLength;
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &inflated, stream.data(), uLong(stream.size())) != Z_OK ||
        inflated != textLength)
        return kCannotBeLoaded;
    // strlen stops at any embedded zero byte, just as Parse of the same c_str does, so both see
    // the same text.
    if (ElementDepth(text.c_str(), std::strlen(text.c_str())) > kMaxElementDepth)
        return kCannotBeLoaded;

    mDocument->Parse(text.c_str());
    if (mDocument->Error()) {
        // Printed for diagnosis; the caller only sees the generic refusal.
        std::printf("XML Error: %d %s\n", mDocument->ErrorId(), mDocument->ErrorDesc());
        return kCannotBeLoaded;
    }
    mRoot = mDocument->FirstChildElement("Demogame");
    if (!mRoot)
        return "Root element not found. This savegame file is most probably broken.";
    const char* release = mRoot->Attribute("release");
    const char* game = mRoot->Attribute("game");
    // A missing attribute compares as "" and is refused like a different one.
    if (std::strcmp(release ? release : "", "Tarvel 3.0") != 0 || std::strcmp(game ? game : "", "Kestrelmoor") != 0)
        return "Release or game signature do not match. This savegame file is from another game or an "
               "incompatible release.";
    mCurrent = mRoot;
    return "";
}

cTarvelString cTarvelSavegame::CheckDocument()
{
    // Runs on the parsed document before anything of the running game is touched, so a refusal
    // here leaves the game as it is; each step returns the cursor to the root.
    mCurrent = mRoot;
    if (!EnterElement("Globals"))
        return kParseError;
    // The game state is the suffix of the resource names checked below: the scene is
    // "<name>.<state>", and the actor is named the same way.
    const cTarvelString state = ReadString("State", "");
    mCurrent = mRoot;
    if (!EnterElement("Scene"))
        return kParseError;
    const cTarvelString scene = GetAttributeString("name", "") + "." + state;
    mCurrent = mRoot;
    // Only Exists is checked here; Load later opens the same name and ends the game if that fails.
    if (!gTarvel.mResources.Exists(scene.c_str(), kResourceScene))
        return kSceneMissing;
    // The PC element is optional, but when present its actor must exist.
    if (EnterElement("PC")) {
        const cTarvelString actor = GetAttributeString("name", "") + "." + state;
        mCurrent = mRoot;
        if (!gTarvel.mResources.Exists(actor.c_str(), kResourceActor))
            return kParseError;
    }
    // A missing item would end the program once the game is replaced; a
    // pushed one would, at the pop.
    if (EnterElement("Inventory")) {
        TiXmlElement* inventory = mCurrent;
        // Both item kinds are searched from the Inventory element; the cursor is put back on it
        // before each kind.
        for (const char* kind : {"Item", "PItem"}) {
            mCurrent = inventory;
            for (bool more = EnterElement(kind); more; more = NextElement(kind)) {
                const cTarvelString item = GetAttributeString("name", "");
                if (item.Length() > 0 && !cTarvelInventory::ItemExists(item, state)) {
                    mCurrent = mRoot;
                    return cTarvelInventory::LoadFailure(item, cTarvelInventory::ItemResource(item, state));
                }
            }
        }
        mCurrent = mRoot;
    }
    // So would a mobile's actor or a picture the scene and the player name,
    // and machines too full of run states would be reset.
    for (const char* element : {"Scene", "PC"}) {
        // Walks the elements directly, without moving the cursor.
        if (const TiXmlElement* found = mRoot->FirstChildElement(element)) {
            const cTarvelString missing = WorldRefusal(found, state);
            if (missing.Length() > 0)
                return missing;
        }
    }
    // Nor may a bunker wall's cursor picture be missing.
    if (EnterElement("Control")) {
        // continue in a do-while jumps to the condition, so a skipped control still advances to
        // the next sibling.
        do {
            if (GetAttributeInt("class", 0) != cTarvelControlBunkerWall::kClassId)
                continue;
            const cTarvelString cursor = ReadString("Cursor", "");
            if (cursor.Length() > 0 && !ImageExists(cursor)) {
                mCurrent = mRoot;
                return "Image file not found: " + cursor;
            }
        } while (NextElement("Control"));
        mCurrent = mRoot;
    }
    // Blocks are allocated at their stored size: check it first.
    if (EnterElement("Symbols")) {
        for (bool more = EnterElement("Symbol"); more; more = NextElement("Symbol")) {
            if (ReadInt("Type", 0) != int32_t(kScriptBytes))
                continue;
            const int32_t size = ReadInt("AsInteger", 0);
            // A negative size or one above kMaxSymbolBytes refuses the whole file.
            if (size < 0 || uint32_t(size) > kMaxSymbolBytes) {
                mCurrent = mRoot;
                return kParseError;
            }
        }
    }
    mCurrent = mRoot;
    return "";
}

void cTarvelSavegame::ReadSymbols()
{
    // Each value is overwritten with a default one before the table is emptied.
    for (cTarvelScriptValue& value : gSharedSymbols)
        value = cTarvelScriptValue();
    gSharedSymbols.Clear();
    bool offLoaded = false;
    mCurrent = mRoot;
    if (EnterElement("Symbols")) {
        for (bool more = EnterElement("Symbol"); more; more = NextElement("Symbol")) {
            cTarvelScriptValue value;
            // Missing children read as their defaults: 0, "" and 0.0.
            value.kind = uint32_t(ReadInt("Type", 0));
            value.scope = uint8_t(ReadInt("Scope", 0));
            value.name = ReadString("Name", "");
            value.className = ReadString("Class", "");
            value.string = ReadString("AsString", "");
            value.integer = ReadInt("AsInteger", 0);
            value.floatValue = ReadFloat("AsFloat", 0.0f);
            value.boolean = ReadInt("AsBoolean", 0) != 0 ? 1 : 0;
            if (value.kind == kScriptBytes) {
                // CheckDocument kept the size within its cap.
                const uint32_t size = uint32_t(std::clamp<int32_t>(value.integer, 0, int32_t(kMaxSymbolBytes)));
                value.integer = int32_t(size);
                value.bytes.assign(size, 0);
                ReadBinary("AsBinary", value.bytes.data(), size);
            }
            // A stored "OFF" symbol is bound to this run's off voice, not to whatever object it
            // referred to when saved.
            if (value.name == "OFF") {
                value.object = gScriptHandles.Bind(gTarvel.mSpeech.mOffVoice, eScriptObjectType::Actor);
                offLoaded = true;
            }
            gSharedSymbols.Add(value);
        }
    }
    // Ensures the table has an "OFF" entry even when the file had none.
    if (!offLoaded)
        gSharedSymbols.Add(cTarvelGameplay::SharedActor("OFF", gTarvel.mSpeech.mOffVoice));
    mCurrent = mRoot;
}

void cTarvelSavegame::ReadGlobalsLate()
{
    cTarvelGraphics& graphics = gTarvel.mGraphics;
    mCurrent = mRoot;
    EnterElement("Globals");
    // Only GameState is read back; the SaveState word written beside it is not read here.
    gTarvel.mGameplay.mStateFlags = uint32_t(ReadInt("GameState", 5));
    gTarvel.mLights.SetLights();
    gTarvel.mLights.mName = ReadString("Lightset", "");
    // The scene's script gets a "SetLights_<name>" event, for example "SetLights_Night" for a
    // lightset named Night.
    if (cTarvelScene* scene = gTarvel.mScene; scene && scene->mScript) {
        const cTarvelString event = "SetLights_" + gTarvel.mLights.mName;
        scene->mScript->CallEvent(scene->mScriptObject, event.c_str());
    }
    // The event may have run anything: find the element again.
    mCurrent = mRoot;
    EnterElement("Globals");
    TiXmlElement* globals = mCurrent;
    if (EnterElement("PostFX")) {
        // With post effects off in the config, or when the shader fails to load, the timing fields
        // are not read and the stored effect is dropped.
        if (gTarvel.mConfig.PostEffects != 0 &&
            gTarvel.mShaders.LoadShader(ReadString("Shader", ""), ReadString("Technique", ""), &graphics.mPostEffect,
                                        false)) {
            graphics.mTimedPostEffect = ReadInt("Timed", 0) != 0;
            // ReadTime adds the game clock that mTimer.Load restored, which Load runs before this.
            graphics.mPostEffectStart = ReadTime("StartTime", 0.0f);
            graphics.mPostEffectDuration = ReadFloat("Duration", 0.0f);
        }
        mCurrent = globals;
    }
    if (EnterElement("FOD")) {
        // ApplyFOD is called whenever an FOD element exists; 2.3 is the blur used when Blur is
        // missing.
        graphics.ApplyFOD(ReadFloat("Blur", 2.3f));
        ReadVec2("FocalDistance", &graphics.mFocalPlane, &graphics.mFocalTarget);
        graphics.mFocalTransition = ReadInt("Timed", 0) != 0;
        graphics.mFocalTransitionDuration = ReadFloat("Duration", 0.0f);
        graphics.mFocalTransitionStart = ReadTime("StartTime", 0.0f);
    }
    mCurrent = mRoot;
}

cTarvelString cTarvelSavegame::OpenDocument(const cTarvelString& path)
{
    // Each open starts from an empty document, with whitespace kept as when saving.
    FreeDocument();
    mDocument = new TiXmlDocument();
    TiXmlBase::SetCondenseWhiteSpace(false);
    cTarvelString refusal = ReadDocument(path);
    if (refusal.Length() == 0)
        refusal = CheckDocument();
    // On refusal the document is freed and the message prefixed, giving for example "Error while
    // processing savegame file: Savegame file cannot be loaded.".
    if (refusal.Length() == 0)
        return "";
    FreeDocument();
    return kLoadPrefix + refusal;
}

// Validates a file without keeping it or touching the game: the document is freed on success too.
cTarvelString cTarvelSavegame::Check(const cTarvelString& path)
{
    const cTarvelString refusal = OpenDocument(path);
    FreeDocument();
    return refusal;
}

bool cTarvelSavegame::Load(const cTarvelString& path, int startup)
{
    // The whole file is read and checked before anything is torn down.
    mRefusal = OpenDocument(path);
    if (mRefusal.Length() != 0) {
        // Refused before anything was replaced: the running game goes on,
        // whoever asked (ending it here would lose it, and the save at exit).
        if (!startup)
            std::printf("Error in function cTarvelSavegame::Load\n%s\n", mRefusal.c_str());
        return false;
    }

    // From here on the running game is replaced.
    gTarvel.mLights.SetFlashlight(false);
    if (cTarvelScene* scene = gTarvel.mScene) {
        scene->Leave(1);
        scene->Clear();
        gTarvel.mScene = nullptr;
        delete scene;
    }
    delete gTarvel.mPlayer;
    gTarvel.mPlayer = nullptr;
    // Symbols are restored before the scene and player are built, so both are created with the
    // stored shared table in place.
    ReadSymbols();

    // ReadSymbols left the cursor on the root.
    EnterElement("Globals");
    const cTarvelString state = ReadString("State", "");
    gTarvel.mGameState = gTarvel.mPendingGameState = state;
    // The scene change copies the name of the scene left last from the
    // scene-name string: both hold the stored one, so it survives.
    gTarvel.mPreviousSceneName = gTarvel.mSceneName = ReadString("LastScene", "");
    mCurrent = mRoot;

    EnterElement("Scene");
    TiXmlElement* sceneElement = mCurrent;
    const cTarvelString sceneResource = GetAttributeString("name", "") + "." + state;
    // CheckDocument only checked that the resource exists; a failure to open it still ends the
    // game here.
    const int slot = gTarvel.mResources.OpenResource(sceneResource.c_str(), kResourceScene);
    if (slot < 0)
        gTarvel.FatalError(0, kSourceFile, 938, "cTarvelSavegame::Load", cTarvelString(kLoadPrefix) + kSceneMissing, 0);
    // The new scene gets the opened slot before ChangeScene makes it current.
    auto* scene = new cTarvelScene();
    scene->mSlot = slot;
    if (gTarvel.ChangeScene(scene, 1) != 0)
        gTarvel.FatalError(0, kSourceFile, 943, "cTarvelSavegame::Load", cTarvelString(kLoadPrefix) + kSceneMissing, 0);
    // The Scene element found before ChangeScene is put back as the cursor for LoadState.
    mCurrent = sceneElement;
    scene->LoadState(*this);
    mCurrent = mRoot;

    if (EnterElement("PC")) {
        // The player is built from its stored name and the restored game state; mIsPlayer is set
        // before Load reads the rest.
        auto* player = new cTarvelActor(GetAttributeString("name", ""), gTarvel.mGameState, false);
        gTarvel.mPlayer = player;
        player->mIsPlayer = true;
        player->Load(*this);
        // The new player is bound in three places: its own script, the shared table's first "PC"
        // entry and the scene's script.
        BindPlayerSymbol(player->mScript, player);
        for (cTarvelScriptValue& value : gSharedSymbols)
            if (value.name == "PC") {
                value.object = gScriptHandles.Bind(player, eScriptObjectType::Actor);
                break;
            }
        if (gTarvel.mScene)
            BindPlayerSymbol(gTarvel.mScene->mScript, player);
    }
    mCurrent = mRoot;

    // A missing element is skipped, and that subsystem keeps its current state.
    auto element = [this](const char* name, auto&& load) {
        mCurrent = mRoot;
        if (EnterElement(name))
            load();
        mCurrent = mRoot;
    };
    element("Camera0", [&] { gTarvel.mCamera.Load(*this); });
    element("Camera1", [&] { gTarvel.mCamera2.Load(*this); });
    element("Inventory", [&] { gTarvel.mInventory.Load(*this); });
    element("PDA", [&] { gTarvel.mPDA.Load(*this); });
    element("Timer", [&] { gTarvel.mTimer.Load(*this); });
    element("Sound", [&] { gTarvel.mSound.Load(*this); });
    // ReadGlobalsLate runs last, after the timer is loaded, so its times use the restored clock,
    // and after the scene exists, which receives its lights event.
    LoadActiveControls(*this);
    ReadGlobalsLate();

    gTarvel.mGraphics.mSkipPresent = true;
    gTarvel.mCutscene = 1;
    // The document is dropped once everything is read.
    FreeDocument();
    return true;
}

void cTarvelSavegame::SaveThumbnail(const cTarvelString& path)
{
    cTarvelGraphics& graphics = gTarvel.mGraphics;
    IDirect3DDevice9* device = graphics.mDevice;
    // Without a device there is nothing to capture.
    if (!device)
        return;
    IDirect3DSurface9* screen = nullptr;
    IDirect3DSurface9* picture = nullptr;
    // A scratch surface of the display size receives a copy of the front buffer.
    if (FAILED(device->CreateOffscreenPlainSurface(UINT(graphics.mWidth), UINT(graphics.mHeight), D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SCRATCH, &screen, nullptr)))
        return;
    const cTarvelString temporary = TemporaryPath(path);
    bool saved = false;
    if (SUCCEEDED(device->GetFrontBufferData(0, screen)) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(512, 256, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &picture, nullptr))) {
        // The stage of the 1024 x 768 layout, in display pixels.
        const RECT stage{0, LONG(128.0f * graphics.mScaleY), LONG(1024.0f * graphics.mScaleX),
                         LONG(640.0f * graphics.mScaleY)};
        if (SUCCEEDED(D3DXLoadSurfaceFromSurface(picture, nullptr, nullptr, screen, nullptr, &stage,
                                                 D3DX_FILTER_TRIANGLE, 0)) &&
            SUCCEEDED(D3DXSaveSurfaceToFileA(temporary.c_str(), D3DXIFF_PNG, picture, nullptr, nullptr))) {
            // The PNG is reopened only so FlushAndClose can flush it to disk before the move, as
            // Save does.
            const int fd = crt::_open(temporary.c_str(), crt::_O_RDONLY | crt::_O_BINARY);
            saved = fd != -1 && FlushAndClose(fd) &&
                    MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        }
        if (!saved)
            crt::_unlink(temporary.c_str());
    }
    if (picture)
        picture->Release();
    // screen exists at this point in every case; picture only if its creation succeeded.
    screen->Release();
}

// Reads kHeaderSize bytes from the descriptor's current position; returns true only for a header
// with the "sava" mark, and otherwise leaves header all zero.
bool cTarvelSavegame::IsSavegameHeader(int fd, uint8_t* header)
{
    // A short read leaves the rest zero, which no "sava" header can be.
    std::memset(header, 0, kHeaderSize);
    const int got = crt::_read(fd, header, kHeaderSize);
    if (got >= 4 && std::memcmp(header, "sava", 4) == 0)
        return true;
    std::memset(header, 0, kHeaderSize);
    return false;
}

// The new element becomes a child of the cursor and then the cursor itself, so later writes nest
// in it until LeaveElement.
TiXmlElement* cTarvelSavegame::AddElement(const char* name)
{
    TiXmlElement* element = new TiXmlElement(name);
    mCurrent->LinkEndChild(element);
    mCurrent = element;
    return element;
}

bool cTarvelSavegame::EnterElement(const char* name)
{
    // Only the first child of that name; on failure the cursor stays put, so callers test the
    // result before reading.
    TiXmlElement* element = mCurrent->FirstChildElement(name);
    if (!element)
        return false;
    mCurrent = element;
    return true;
}

bool cTarvelSavegame::NextElement(const char* name)
{
    // Moves to the next sibling of the same name, for loops started by EnterElement.
    TiXmlElement* element = mCurrent->NextSiblingElement(name);
    if (!element)
        return false;
    mCurrent = element;
    return true;
}

TiXmlElement* cTarvelSavegame::LeaveElement()
{
    // At the root there is no element to go up to; the cursor stays.
    TiXmlNode* parent = mCurrent->Parent();
    if (parent && parent->ToElement())
        mCurrent = parent->ToElement();
    return mCurrent;
}

// Attributes go on the cursor element itself, not on a child.
void cTarvelSavegame::SetAttributeString(const char* name, cTarvelString value)
{
    mCurrent->SetAttribute(name, value.c_str());
}

cTarvelString cTarvelSavegame::GetAttributeString(const char* name,
                                                  cTarvelString defaultValue) const
{
    const char* text = mCurrent->Attribute(name);
    return text ? cTarvelString(text) : defaultValue;
}

void cTarvelSavegame::SetAttributeInt(const char* name, int32_t value)
{
    mCurrent->SetAttribute(name, value);
}

// A missing attribute or one not starting with a number gives the default; "12abc" reads as 12.
int32_t cTarvelSavegame::GetAttributeInt(const char* name, int32_t defaultValue) const
{
    const char* text = mCurrent->Attribute(name);
    if (!text || !BeginsWithNumber(text))
        return defaultValue;
    return TextToInt(text);
}

void cTarvelSavegame::WriteText(const char* name, const char* text)
{
    // Each value is a child element of the cursor holding one text node; the cursor does not move.
    TiXmlElement* element = new TiXmlElement(name);
    // A blank value keeps no text node, as the printed document would not,
    // so it reads back as the reader's default before and after a reload.
    bool blank = true;
    // Empty text counts as blank too.
    for (const char* c = text; *c && blank; ++c)
        blank = std::isspace(static_cast<unsigned char>(*c)) != 0;
    if (!blank)
        element->LinkEndChild(new TiXmlText(text));
    mCurrent->LinkEndChild(element);
}

const char* cTarvelSavegame::ValueText(const char* name) const
{
    // Returns nullptr when the element is missing or its first child is not text, as with a blank
    // value from WriteText; readers then use their default.
    const TiXmlElement* element = mCurrent->FirstChildElement(name);
    if (!element)
        return nullptr;
    const TiXmlNode* child = element->FirstChild();
    if (!child || !child->ToText())
        return nullptr;
    return child->Value();
}

void cTarvelSavegame::WriteString(const char* name, cTarvelString value)
{
    WriteText(name, value.c_str());
}

cTarvelString cTarvelSavegame::ReadString(const char* name, cTarvelString defaultValue) const
{
    const char* text = ValueText(name);
    return text ? cTarvelString(text) : defaultValue;
}

void cTarvelSavegame::WriteInt(const char* name, int32_t value)
{
    char text[16];
    // 16 characters fit any int32 with its sign; "-2147483648" takes 11.
    std::snprintf(text, sizeof(text), "%d", value);
    WriteText(name, text);
}

int32_t cTarvelSavegame::ReadInt(const char* name, int32_t defaultValue) const
{
    const char* text = ValueText(name);
    if (!text)
        return defaultValue;
    // Unlike GetAttributeInt, text that does not begin with a number reads as 0, not as the
    // default.
    return TextToInt(text);
}

void cTarvelSavegame::WriteFloat(const char* name, float value)
{
    char text[64];
    // Eight fixed decimals: very small values lose their digits, so 1e-9 is written as 0.00000000.
    std::snprintf(text, sizeof(text), "%.8f", static_cast<double>(value));
    WriteText(name, text);
}

float cTarvelSavegame::ReadFloat(const char* name, float defaultValue) const
{
    const char* text = ValueText(name);
    // atof gives 0 for text without a number.
    return text ? NarrowToFloat(std::atof(text)) : defaultValue;
}

void cTarvelSavegame::WriteFloats(const char* name, const float* values, int count)
{
    // "%.8f" of the largest float is under 60 characters.
    char text[4 * 64];
    // used marks the end of the text so far; each field after the first starts with a space.
    int used = 0;
    for (int i = 0; i < count; ++i)
        used += std::snprintf(text + used, sizeof(text) - static_cast<size_t>(used),
                              i ? " %.8f" : "%.8f", static_cast<double>(values[i]));
    WriteText(name, text);
}

void cTarvelSavegame::ReadFloats(const char* name, float* out, int count) const
{
    const char* text = ValueText(name);
    if (!text)
        return;
    // Only the leading fields that convert are set.
    float v[4];
    // sscanf returns how many fields it converted, or EOF (negative) for blank input, which then
    // sets nothing.
    int n = std::sscanf(text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
    // Fields beyond count are parsed but not used.
    for (int i = 0; i < n && i < count; ++i)
        out[i] = v[i];
}

void cTarvelSavegame::WriteVec2(const char* name, float x, float y)
{
    const float values[2] = {x, y};
    WriteFloats(name, values, 2);
}

void cTarvelSavegame::ReadVec2(const char* name, float* x, float* y) const
{
    // Starts from the current values, so a field missing from the text leaves its variable as it
    // was.
    float values[2] = {*x, *y};
    ReadFloats(name, values, 2);
    *x = values[0];
    *y = values[1];
}

void cTarvelSavegame::WriteVec3(const char* name, const float value[3])
{
    WriteFloats(name, value, 3);
}

void cTarvelSavegame::ReadVec3(const char* name, float out[3]) const
{
    ReadFloats(name, out, 3);
}

void cTarvelSavegame::WriteVec4(const char* name, const float value[4])
{
    WriteFloats(name, value, 4);
}

void cTarvelSavegame::ReadVec4(const char* name, float out[4]) const
{
    ReadFloats(name, out, 4);
}

void cTarvelSavegame::WriteTime(const char* name, float seconds)
{
    // Stored as an offset from the game clock: a start of 95 at clock 100 is written as -5, and
    // ReadTime at clock 20 gives back 15.
    WriteFloat(name, seconds - gTarvel.mTimer.mGameSeconds);
}

float cTarvelSavegame::ReadTime(const char* name, float defaultSeconds) const
{
    // The default is an offset too, added to the clock like a stored value.
    return ReadFloat(name, defaultSeconds) + gTarvel.mTimer.mGameSeconds;
}

void cTarvelSavegame::WriteBinary(const char* name, const void* bytes, uint32_t count)
{
    // Base64 keeps the bytes printable inside the XML text.
    const std::string text = Base64Encode(static_cast<const uint8_t*>(bytes), count);
    WriteText(name, text.c_str());
    // The element WriteText just linked is the cursor's last child; its size attribute records the
    // byte count, which ReadBinary does not read.
    mCurrent->LastChild()->ToElement()->SetAttribute("size", static_cast<int>(count));
}

void cTarvelSavegame::ReadBinary(const char* name, void* out, uint32_t count) const
{
    const char* text = ValueText(name);
    if (!text)
        return;
    // At most count bytes are filled; a shorter text leaves the rest of out as it was.
    Base64Decode(text, std::strlen(text), static_cast<uint8_t*>(out), count);
}

void cTarvelSavegame::WriteTimeMs(const char* name, DWORD time)
{
    // DWORD subtraction wraps, and the cast to int32 turns the result into a signed offset: a time
    // 500 ms before the clock is stored as -500.
    WriteInt(name, static_cast<int32_t>(time - gTarvel.mTimer.mGameTime));
}

DWORD cTarvelSavegame::ReadTimeMs(const char* name, DWORD defaultValue) const
{
    const char* text = ValueText(name);
    DWORD now = gTarvel.mTimer.mGameTime;
    if (!text)
        return defaultValue + now;
    // Adding back in DWORD arithmetic undoes the wrap, so -500 read at clock 10000 gives 9500; a
    // missing value gives defaultValue plus the clock.
    return static_cast<DWORD>(ReadInt(name, 0)) + now;
}
