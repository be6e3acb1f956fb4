#include "environment/QelErrorText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "environment/QelLanguage.h"
#include "environment/internal/QelResources.h"
#include "qelplat/codepage.h"
#include "qelplat/lasterror.h"
#include "qelplat/message.h"
#include "qelplat/textconvert.h"

namespace {

struct ErrorMessage {
    std::uint32_t code;
    unsigned int id; // text of the "Common" module
};

// The codes with a text of their own and where the "Common" module keeps
// it (Common.rc holds the English wording).
const ErrorMessage kErrorMessages[] = {
    {0x00000020u, 177}, {0x00000021u, 178}, {0x80004001u, 7},   {0x80004005u, 8},   {0x80040154u, 179},
    {0x80070006u, 271}, {0x8007000eu, 6},   {0x89990010u, 9},   {0x89990011u, 10},  {0x89990012u, 11},
    {0x89990013u, 12},  {0x89990020u, 13},  {0x89990021u, 14},  {0x89990022u, 15},  {0x89990023u, 16},
    {0x89990024u, 17},  {0x89990025u, 18},  {0x89990026u, 19},  {0x89990030u, 20},  {0x89990031u, 21},
    {0x89990032u, 22},  {0x89990033u, 23},  {0x89990034u, 24},  {0x89990035u, 25},  {0x89990036u, 26},
    {0x89990037u, 27},  {0x89990038u, 28},  {0x89990039u, 29},  {0x89990040u, 30},  {0x89990041u, 31},
    {0x89990042u, 32},  {0x89990050u, 33},  {0x89990051u, 34},  {0x89990052u, 35},  {0x89990053u, 36},
    {0x89990054u, 37},  {0x89990055u, 38},  {0x89990060u, 39},  {0x89990061u, 40},  {0x89990062u, 41},
    {0x89990064u, 269}, {0x89990065u, 270}, {0x89990070u, 42},  {0x89990071u, 43},  {0x89990072u, 44},
    {0x89990073u, 45},  {0x89990080u, 46},  {0x89990081u, 47},  {0x89990082u, 48},  {0x89990083u, 49},
    {0x89990084u, 50},  {0x89990085u, 51},  {0x89990086u, 52},  {0x89990087u, 53},  {0x89990090u, 54},
    {0x89990091u, 55},  {0x89990092u, 56},  {0x89990093u, 57},  {0x89990094u, 58},  {0x89990095u, 59},
    {0x89990096u, 60},  {0x89990097u, 61},  {0x89990100u, 62},  {0x89990101u, 63},  {0x89990102u, 64},
    {0x89990110u, 65},  {0x89990111u, 66},  {0x89990120u, 67},  {0x89990121u, 68},  {0x89990122u, 69},
    {0x89990123u, 70},  {0x89990124u, 71},  {0x89990130u, 72},  {0x89990131u, 73},  {0x89990132u, 74},
    {0x89990140u, 75},  {0x89990141u, 76},  {0x89990142u, 77},  {0x89990143u, 78},  {0x89990144u, 79},
    {0x89990145u, 80},  {0x89990146u, 81},  {0x89990147u, 82},  {0x89990148u, 83},  {0x89990149u, 84},
    {0x8999014au, 85},  {0x8999014bu, 86},  {0x8999014cu, 87},  {0x8999014du, 88},  {0x89990164u, 89},
    {0x89990165u, 90},  {0x89990166u, 91},  {0x89990167u, 92},  {0x89990168u, 93},  {0x89990169u, 94},
    {0x89990170u, 95},  {0x89990190u, 96},  {0x89990191u, 97},  {0x89990192u, 98},  {0x89990194u, 99},
    {0x89990195u, 100}, {0x89990200u, 101}, {0x89990201u, 102}, {0x89990202u, 103}, {0x89990220u, 104},
    {0x89990221u, 105}, {0x89990222u, 106}, {0x89990223u, 107}, {0x89990224u, 108}, {0x89990225u, 109},
    {0x89990226u, 110}, {0x89990227u, 111}, {0x89990228u, 112}, {0x89990229u, 113}, {0x89990230u, 114},
    {0x89990231u, 115}, {0x89990232u, 116}, {0x89990233u, 117}, {0x89990234u, 118}, {0x89990235u, 119},
    {0x89990236u, 120}, {0x89990237u, 121}, {0x89990238u, 122}, {0x89990239u, 123}, {0x89990240u, 124},
    {0x89990250u, 125}, {0x89990251u, 126}, {0x89990252u, 127}, {0x89990253u, 128}, {0x89990260u, 129},
    {0x89990261u, 130}, {0x89990262u, 131}, {0x89990280u, 132}, {0x89990281u, 133}, {0x89990290u, 134},
    {0x89990291u, 135}, {0x89990300u, 136}, {0x89990301u, 137}, {0x89990302u, 138}, {0x89990303u, 139},
    {0x89990304u, 140}, {0x89990305u, 141}, {0x89990306u, 142}, {0x89990307u, 143}, {0x89990308u, 144},
    {0x89990401u, 145}, {0x89990500u, 146}, {0x89990600u, 147}, {0x89990601u, 148}, {0x89990602u, 149},
    {0x89990603u, 150}, {0x89990604u, 151}, {0x89990605u, 152}, {0x89990606u, 153}, {0x89990607u, 154},
    {0x89990608u, 155}, {0x89990609u, 156}, {0x89990610u, 157}, {0x89990611u, 158}, {0x89990612u, 159},
    {0x89990613u, 160}, {0x89990614u, 161}, {0x89990615u, 162}, {0x89990620u, 163}, {0x89990621u, 164},
    {0x89990622u, 165}, {0x89990623u, 166}, {0x89990624u, 167}, {0x89990625u, 168}, {0x89990626u, 169},
    {0x89990627u, 170}, {0x89990628u, 171}, {0x89990629u, 172}, {0x8999062au, 173}, {0x8999062bu, 174},
    {0x8999062cu, 175}, {0x8999062du, 176}, {0x8999062eu, 182}, {0x8999062fu, 183}, {0x89990630u, 184},
    {0x89990631u, 185}, {0x89990632u, 186}, {0x89990633u, 187}, {0x89990634u, 188}, {0x89990635u, 189},
    {0x89990700u, 254}, {0x89990701u, 255}, {0x89990702u, 256}, {0x89990703u, 257}, {0x89990704u, 258},
    {0x89990705u, 259}, {0x89990706u, 260}, {0x89990707u, 261}, {0x89990708u, 262}, {0x89990709u, 263},
};

constexpr std::size_t kTextMax = 128;      // a text and its terminator
constexpr std::size_t kSystemFetch = 1024; // room for the system's longer texts
constexpr unsigned int kUnknownMessage = 180;
constexpr unsigned int kSystemMessage = 181;
constexpr win::DWORD kInternetFirst = 12000;
constexpr win::DWORD kInternetLast = 12174;

// A plain search from the top, so the rows need no order.
const ErrorMessage* FindError(std::uint32_t code) {
    for (const ErrorMessage& e : kErrorMessages)
        if (e.code == code) return &e;
    return nullptr;
}

// The service codes 0x89990700 - 0x89990709 have texts in the "Common"
// module only; the English lookup explains them like any other code.
const ErrorMessage* FindEnglishError(std::uint32_t code) {
    return code >= 0x89990700u && code <= 0x89990709u ? nullptr : FindError(code);
}

// An operating-system error wrapped as a result is explained by its number.
std::uint32_t Reduce(std::uint32_t code) { return (code & 0x1FFF0000u) == 0x00070000u ? (code & 0xFFFFu) : code; }

// Expects a reduced code; in its wrapped form an internet error lies far outside this range.
bool IsInternetError(std::uint32_t code) { return code >= kInternetFirst && code <= kInternetLast; }

// Cuts at the first period and the first carriage return, then to the
// longest text, not within a character.
template <class Char>
std::size_t CutLength(const Char* text, std::size_t length, bool utf8) {
    std::size_t n = 0;
    while (n < length && text[n] != '.' && text[n] != '\r') ++n;
    if (n > kTextMax - 1) {
        n = kTextMax - 1;
        if constexpr (sizeof(Char) == 1) {
            if (utf8)
                while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        } else {
            if (text[n] >= 0xDC00 && text[n] <= 0xDFFF) --n; // not between the halves of a pair
        }
    }
    return n;
}

win::HMODULE InternetLibrary() {
    // Loaded once, on first use, and kept for the life of the process. A failed load is remembered
    // too and not tried again.
    static const win::HMODULE library = win::LoadLibraryExA("wininet", nullptr, 0);
    return library;
}

win::PFN_InternetGetLastResponseInfoA LastResponseFunction() {
    static const auto function = [] {
        win::HMODULE library = InternetLibrary();
        // Without the library the lookup is not attempted and the pointer stays null, which
        // LastResponse tests.
        return library ? reinterpret_cast<win::PFN_InternetGetLastResponseInfoA>(
                             win::GetProcAddress(library, "InternetGetLastResponseInfoA"))
                       : nullptr;
    }();
    return function;
}

// The server's last response into `buffer` of `size` bytes; 0 on failure.
win::DWORD LastResponse(char* buffer, win::DWORD size) {
    win::PFN_InternetGetLastResponseInfoA function = LastResponseFunction();
    if (!function) return 0;
    // length goes in as the room in the buffer and comes back as the length of the response.
    win::DWORD error = 0, length = size;
    // An exception from the call counts as no response, so asking for an error text does not raise
    // a new error.
    try {
        if (!function(&error, buffer, &length)) return 0;
    } catch (...) {
        return 0;
    }
    // The terminator needs a place: a length equal to the size would put it one past the end.
    if (length >= size) return 0;
    buffer[length] = '\0';
    return length;
}

} // namespace

unsigned int QelErrorMessageId(unsigned long code) {
    // The cast drops the upper half where unsigned long has 64 bits, so a sign-extended code still
    // matches its row. The code is not reduced first: 0x80070005 has no row and gives 0, a number
    // that no row uses as its id.
    const ErrorMessage* e = FindError(static_cast<std::uint32_t>(code));
    return e ? e->id : 0;
}

win::DWORD GetInternetErrorText(unsigned long code, unsigned long language, char* buffer, unsigned long size) {
    win::HMODULE library = InternetLibrary();
    if (!library || !buffer || size == 0 || size > 0xFFFFFFFFul) return 0;
    const auto number = static_cast<win::DWORD>(code);
    win::DWORD n =
        win::FormatMessageA(win::FORMAT_MESSAGE_FROM_HMODULE | win::FORMAT_MESSAGE_IGNORE_INSERTS, library, number,
                            static_cast<win::DWORD>(language), buffer, static_cast<win::DWORD>(size), nullptr);
    if (n == 0 || number != win::ERROR_INTERNET_EXTENDED_ERROR) return n;
    return LastResponse(buffer, static_cast<win::DWORD>(size));
}

win::DWORD GetInternetErrorText(unsigned long code, unsigned long language, unsigned short* buffer,
                                unsigned long size) {
    win::HMODULE library = InternetLibrary();
    if (!library || !buffer || size == 0 || size > 0xFFFFFFFFul) return 0;
    const auto number = static_cast<win::DWORD>(code);
    win::DWORD n =
        win::FormatMessageW(win::FORMAT_MESSAGE_FROM_HMODULE | win::FORMAT_MESSAGE_IGNORE_INSERTS, library, number,
                            static_cast<win::DWORD>(language), buffer, static_cast<win::DWORD>(size), nullptr);
    if (n == 0 || number != win::ERROR_INTERNET_EXTENDED_ERROR) return n;
    std::vector<char> response(size);
    win::DWORD length = LastResponse(response.data(), static_cast<win::DWORD>(size));
    if (length == 0) return 0;
    const int wide = win::ToWide(win::CP_ACP, std::string_view(response.data(), length), buffer, size - 1);
    if (wide <= 0) return 0;
    buffer[wide] = 0;
    return static_cast<win::DWORD>(wide);
}

const char* GetErrorText(unsigned long code) {
    const auto value = static_cast<std::uint32_t>(code);
    if (const ErrorMessage* e = FindEnglishError(value)) {
        const win::QEL_STRING_ENTRY* entry = win::FindStringResource(&g_QelCommonStrings, e->id);
        if (entry) return entry->text; // English, plain ASCII
    }
    thread_local char result[kTextMax];
    const std::uint32_t reduced = Reduce(value);
    char text[kSystemFetch];
    win::DWORD n = IsInternetError(reduced)
                       ? GetInternetErrorText(reduced, 0x400, text, sizeof text)
                       : win::FormatMessageA(win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS,
                                             nullptr, reduced, 0x400, text, sizeof text, nullptr);
    if (n == 0) {
        std::snprintf(result, sizeof result, "unknown error (0x%x)", static_cast<unsigned>(reduced));
        return result;
    }
    std::size_t length = CutLength(text, n, win::GetACP() == win::CP_UTF8);
    std::memcpy(result, text, length);
    result[length] = '\0';
    return result;
}

bool QelLocalizedErrorText(unsigned long code, CQelLanguageString& text) {
    CQelLanguageModule& module = text.GetModule();
    const auto value = static_cast<std::uint32_t>(code);
    // Uses the full table, unlike the English way, so the codes 0x89990700 to 0x89990709 find
    // their texts here.
    if (const ErrorMessage* e = FindError(value)) return text.LoadText(e->id);
    const std::uint32_t reduced = Reduce(value);
    const auto language = static_cast<win::DWORD>(module.GetLanguageId());
    unsigned short system[kSystemFetch];
    win::DWORD n = 0;
    if (IsInternetError(reduced)) {
        n = GetInternetErrorText(reduced, language, system, kSystemFetch);
    } else {
        const win::DWORD flags = win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS;
        n = win::FormatMessageW(flags, nullptr, reduced, language, system, kSystemFetch, nullptr);
        // Only a missing language is worth a second try; language 0 leaves the choice to the
        // system. Other failures go on to the unknown-error text.
        if (n == 0 && win::GetLastError() == win::ERROR_RESOURCE_LANG_NOT_FOUND)
            n = win::FormatMessageW(flags, nullptr, reduced, 0, system, kSystemFetch, nullptr);
    }
    // The number put into the text is the reduced one, as in the English form.
    if (n == 0) return text.Format(kUnknownMessage, reduced);
    // The text is UTF-16 here, so the cut watches for surrogate pairs and the UTF-8 flag stays
    // false.
    system[CutLength(system, n, false)] = 0;
    // The system's sentence is not returned bare but set into text 181 of the module.
    return text.Format(kSystemMessage, static_cast<const unsigned short*>(system));
}

const unsigned short* GetErrorTextLocalized(unsigned long code) {
    // The string lives as long as its thread and is reused, so the returned pointer is good only
    // until the next call on that thread.
    thread_local CQelLanguageString shared(QelCommonLanguage());
    QelLocalizedErrorText(code, shared);
    return shared.GetText();
}
