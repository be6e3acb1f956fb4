// Language modules and localised message texts.
//
// Every text the library shows is a numbered string resource. A language
// module finds the resource library of the user's language once and
// otherwise keeps to its fallback resources; a language string loads one
// text from a module and fills its positional parameters.
//
// Resource libraries are shared objects
//   <root>/language/<L>/<N>_<L>.so
// with N the module name and L the two-letter language code from the
// registry value "Language" (HKEY_CURRENT_USER, else HKEY_LOCAL_MACHINE,
// key Software\Qel\Korvane_Client\Language; "EN" when there is none).
// <root> is the environment variable QEL_LANGUAGE_ROOT when it holds an
// absolute path, else the folder of the library itself; never the current
// directory. A resource library is built from a resource file with
// qel_add_language_library (xdk/environment/generate.cmake).
//
// Positional parameters: a marker is "%" and one digit (the ordinal)
// followed by an ordinary conversion: "%1s", "%2d", "%3x" ... ("%s" takes
// 16-bit text, "%hs" 8-bit text). Markers may stand in any order; the
// arguments are given in the order of the ordinals 1, 2, 3 ... "%%" is a
// percent sign. A text whose markers are malformed, whose ordinals are not
// 1 ... k, or whose conversions do not fit the arguments passed (a number
// for a text, more conversions than arguments, "%n") gives the empty text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/QelExport.h"
#include "qelplat/resource.h"
#include "qelplat/types.h"

class QEL_XDK_API CQelLanguageModule {
public:
    // `displayName` null or empty gives "- not set -".
    explicit CQelLanguageModule(const char* displayName = nullptr);
    CQelLanguageModule(const CQelLanguageModule&) = delete;
    CQelLanguageModule& operator=(const CQelLanguageModule&) = delete;

    // Finds the resource library of module `name` once. A missing library
    // leaves `fallbackHandle` in use and is not looked for again; the
    // result is then false the first time and true afterwards.
    bool Load(const char* name, win::HINSTANCE fallbackHandle);

    win::HINSTANCE GetHandle() const { return m_hResource; }
    // The language handed to the system's message texts: always 0x400.
    unsigned long GetLanguageId() const { return 0x400; }
    // Empty until Load was called.
    const char* GetModuleName() const { return m_moduleName.c_str(); }
    const char* GetDisplayName() const { return m_displayName.c_str(); }
    bool HasLoadFailed() const { return m_bLoadFailed; }

    // The language code Load uses: the registry value when it is exactly
    // two ASCII letters (upper-cased), else "EN".
    static std::string ReadLanguageCode();

private:
    win::HINSTANCE m_hResource = nullptr;
    bool m_bLoadFailed = false;
    std::string m_moduleName;
    std::string m_displayName;
};

// One argument of a language string, as the caller passed it.
class QEL_XDK_API QelFormatArg {
public:
    enum class Kind { Integer, Floating, WideText, NarrowText, Pointer };

    template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>) QelFormatArg(T value)
        : m_kind(Kind::Integer), m_integer(static_cast<std::int64_t>(value)) {}
    template <class T>
    requires std::is_floating_point_v<T> QelFormatArg(T value)
        : m_kind(Kind::Floating), m_floating(static_cast<double>(value)) {}
    QelFormatArg(const unsigned short* text) : m_kind(Kind::WideText), m_wide(text) {}
    QelFormatArg(const char16_t* text)
        : m_kind(Kind::WideText), m_wide(reinterpret_cast<const unsigned short*>(text)) {}
    QelFormatArg(const char* text) : m_kind(Kind::NarrowText), m_narrow(text) {}
    QelFormatArg(std::nullptr_t) : m_kind(Kind::Pointer), m_pointer(nullptr) {}
    template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, unsigned short> &&
             !std::is_same_v<std::remove_cv_t<T>, char16_t>) QelFormatArg(T* pointer)
        : m_kind(Kind::Pointer), m_pointer(pointer) {}
    // Text classes: 16-bit when they convert to it (CQelString), else
    // 8-bit (CString).
    template <class T>
    requires(std::is_class_v<T>&& std::is_convertible_v<const T&, const unsigned short*>) QelFormatArg(const T& text)
        : m_kind(Kind::WideText), m_wide(static_cast<const unsigned short*>(text)) {}
    template <class T>
    requires(std::is_class_v<T> && !std::is_convertible_v<const T&, const unsigned short*> &&
             std::is_convertible_v<const T&, const char*>) QelFormatArg(const T& text)
        : m_kind(Kind::NarrowText), m_narrow(static_cast<const char*>(text)) {}

    Kind GetKind() const { return m_kind; }
    std::int64_t GetInteger() const { return m_integer; }
    double GetFloating() const { return m_floating; }
    const unsigned short* GetWide() const { return m_wide; }
    const char* GetNarrow() const { return m_narrow; }
    const void* GetPointer() const { return m_pointer; }

private:
    Kind m_kind;
    union {
        std::int64_t m_integer;
        double m_floating;
        const unsigned short* m_wide;
        const char* m_narrow;
        const void* m_pointer;
    };
};

// Fills the positional parameters of `text` (16-bit, zero-terminated) with
// `args`; `out` receives the finished text with its terminator. False (and
// `out` empty) when the text cannot be formatted.
QEL_XDK_API bool QelFormatPositional(const unsigned short* text, const QelFormatArg* args, std::size_t count,
                                     std::vector<unsigned short>& out);

class QEL_XDK_API CQelLanguageString {
public:
    // An empty text of `module`.
    explicit CQelLanguageString(CQelLanguageModule& module) : m_module(&module) {}
    // Text `id` of `module` with its parameters filled from `args`.
    template <class... Args>
    CQelLanguageString(CQelLanguageModule& module, unsigned int id, const Args&... args) : m_module(&module) {
        Format(id, args...);
    }

    // Replaces the text by text `id` with its parameters filled; false
    // (and the empty text) on any failure.
    template <class... Args>
    bool Format(unsigned int id, const Args&... args) {
        const std::array<QelFormatArg, sizeof...(Args)> list{QelFormatArg(args)...};
        return FormatArgs(id, list.data(), list.size());
    }
    bool FormatArgs(unsigned int id, const QelFormatArg* args, std::size_t count);

    // Replaces the text by text `id` as it stands; false (and the empty
    // text) when the module was never loaded or has no such text.
    bool LoadText(unsigned int id);

    // Shows the text in a message box with the caption "QEL korvane";
    // returns the box's answer.
    int ShowMessage(win::HWND ownerWindow, unsigned int flags) const;

    // The text, never null.
    const unsigned short* GetText() const;
    operator const unsigned short*() const { return GetText(); }
    unsigned int GetLength() const;
    bool IsEmpty() const { return GetLength() == 0; }
    CQelLanguageModule& GetModule() const { return *m_module; }

private:
    bool LoadInto(unsigned int id, std::vector<unsigned short>& text) const;

    std::vector<unsigned short> m_text; // with terminator, or no element for ""
    CQelLanguageModule* m_module;
};

// The two modules of the process. Both load on first use: the library's
// own ("QelIntegratorSDK", falling back to the library's resources) and
// "Common" (falling back to the host process's resources).
QEL_XDK_API CQelLanguageModule& QelLibraryLanguage();
QEL_XDK_API CQelLanguageModule& QelCommonLanguage();
// The library's own module handle (its resources).
QEL_XDK_API win::HINSTANCE QelGetInstanceHandle();
// The folder language libraries are looked for in (without the
// "language" part): QEL_LANGUAGE_ROOT or the library's folder.
QEL_XDK_API std::string QelLanguageRoot();
