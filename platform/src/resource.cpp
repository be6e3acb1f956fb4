// The module table of the process and the string resources of modules.
#include "qelplat/resource.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "qelplat/codepage.h"
#include "filename.h"
#include "qelplat/lasterror.h"
#include "resource_internal.h"

// A module handle points to one of these records. Records are never
// freed, so that a handle kept past the unloading of its object still
// points to valid memory (it then finds no strings and no functions).
struct win::HINSTANCE__ {
    enum class Kind { Program, Object, System };
    Kind kind = Kind::Object;
    std::string path;              // Object: as the loader knows it
    // Identity of the object: ObjectModule finds a record by comparing this pointer. It is kept
    // after unloading, so a later object whose link_map lands at the same address takes over the
    // record.
    const link_map* map = nullptr; // Program, Object
    void* dl = nullptr;            // Object: our handle while refs > 0; Program: dlopen(nullptr)
    // Stays 0 for the program, whose loads and frees are not counted. A System record counts as
    // present only while this is above 0.
    int refs = 0;                  // LoadLibrary references
    bool loaded = false;           // the object is (known to be) in the process
    // Points into the object's own mapped data or at a table given to SetModuleStringTable. Null
    // simply means no strings, which FindStringResource accepts.
    const win::QEL_STRING_TABLE* strings = nullptr;
    const win::detail::SystemLibrary* system = nullptr;
};

namespace win {
namespace {

using Module = HINSTANCE__;

// Guards g_modules, the records in it and g_defaultTable. It is not recursive, so the helpers
// below leave the locking to the public functions, and a public function must not call another one
// that locks while it holds the mutex.
std::mutex g_lock;
std::list<Module> g_modules; // stable addresses
// Fallback for strings of the program only; FindString does not consult it for other modules.
const QEL_STRING_TABLE* g_defaultTable = nullptr;

// Null for a null handle or when dlinfo fails, so callers can pass the result of dlopen unchecked.
const link_map* MapOf(void* dl) {
    link_map* map = nullptr;
    if (dl && ::dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0) return map;
    return nullptr;
}

// The object that holds `address`, or null.
const link_map* MapHolding(const void* address, Dl_info* info) {
    // dladdr1 fills two results: the link_map, which identifies the object, and the Dl_info, from
    // which GetModuleHandleExA takes the file name. A caller that needs only the map passes null
    // for info.
    link_map* map = nullptr;
    Dl_info local{};
    Dl_info* out = info ? info : &local;
    if (::dladdr1(address, out, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
    return map;
}

// `symbol` looked up through `dl`, accepted only when it lies in `map`.
void* SymbolIn(void* dl, const link_map* map, const char* symbol) {
    if (!dl || !map) return nullptr;
    void* p = ::dlsym(dl, symbol);
    // dlsym also searches the dependencies of the handle, and for the dlopen(nullptr) handle the
    // global objects too. Comparing the maps keeps a symbol of some other library from being taken
    // for one of this module.
    if (!p || MapHolding(p, nullptr) != map) return nullptr;
    return p;
}

// A table is accepted only if it is exported by this very object and carries the expected magic;
// otherwise the module counts as having no strings.
const QEL_STRING_TABLE* TableIn(void* dl, const link_map* map, const char* symbol = QEL_STRING_TABLE_SYMBOL) {
    auto* table = static_cast<const QEL_STRING_TABLE*>(SymbolIn(dl, map, symbol));
    if (table && table->magic != QEL_STRING_TABLE_MAGIC) return nullptr;
    return table;
}

// The record is made on first use and its handle is never closed. Its map is what the other
// functions compare against to recognise the program.
Module& Program() {
    // Caller holds g_lock.
    static Module* program = [] {
        Module& m = g_modules.emplace_back();
        m.kind = Module::Kind::Program;
        m.dl = ::dlopen(nullptr, RTLD_NOW);
        m.map = MapOf(m.dl);
        m.loaded = true;
        m.strings = TableIn(m.dl, m.map, QEL_PROGRAM_STRING_TABLE_SYMBOL);
        char exe[4096];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        // readlink writes no terminating zero, so the length comes from its result. On failure n
        // is -1 and the path stays empty.
        if (n > 0) m.path.assign(exe, static_cast<std::size_t>(n));
        return &m;
    }();
    return *program;
}

// Finds or makes the one record for lib. A new record has refs 0 and is not loaded; LoadLibraryExA
// turns it on, so merely asking for a handle does not load the library.
Module* SystemModule(const detail::SystemLibrary* lib) {
    for (Module& m : g_modules)
        if (m.kind == Module::Kind::System && m.system == lib) return &m;
    Module& m = g_modules.emplace_back();
    m.kind = Module::Kind::System;
    m.system = lib;
    m.path = std::string(lib->name) + ".dll";
    return &m;
}

// The record of the object `map` (found or made), filled from `dl` (a
// handle of that object the caller still owns).
Module* ObjectModule(const link_map* map, void* dl) {
    // The program must be caught first, since it has a record of its own kind and must not get a
    // second one as an Object.
    if (map == Program().map) return &Program();
    for (Module& m : g_modules) {
        if (m.kind != Module::Kind::Object || m.map != map) continue;
        if (m.loaded) return &m;
        // The object was unloaded and another one now sits at this place.
        m.path = map->l_name ? map->l_name : "";
        // FreeLibrary cleared the old table pointer because it pointed into unmapped memory, so
        // the table is looked up afresh in the new object.
        m.strings = TableIn(dl, map);
        m.loaded = true;
        return &m;
    }
    Module& m = g_modules.emplace_back();
    m.kind = Module::Kind::Object;
    m.map = map;
    m.path = map->l_name ? map->l_name : "";
    // dl is used only for this lookup and is not stored. A caller that wants the record to own the
    // handle puts it into m.dl itself.
    m.strings = TableIn(dl, map);
    m.loaded = true;
    return &m;
}

// Compares addresses without reading through the handle, so any pointer value may be tested.
// Callers must do this before they touch a field of a handle passed in from outside.
bool IsOurs(HMODULE module) {
    for (const Module& m : g_modules)
        if (&m == module) return true;
    return false;
}

// "/usr/lib/liba.so" gives "liba.so"; a name without a slash comes back whole.
std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text of string `id` of `module` (null: the program), or null. The
// caller holds g_lock for as long as it uses the text, which lives in the
// module and goes with it.
const QEL_STRING_ENTRY* FindString(HINSTANCE module, UINT id) {
    Module* m = module ? module : &Program();
    if (!IsOurs(m)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The loaded test matters for handles kept after FreeLibrary: the record is still valid, but
    // the text it once described may be unmapped.
    const QEL_STRING_ENTRY* e = m->loaded ? FindStringResource(m->strings, id) : nullptr;
    // The program's own table wins. An id missing there is then sought in the default table, so a
    // default entry never hides one of the program's own.
    if (!e && m->kind == Module::Kind::Program) e = FindStringResource(g_defaultTable, id);
    if (!e) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return e;
}

// LoadString in either width: the text converted by `convert`, cut to
// the buffer.
template <class Char, class Convert>
int CopyString(HINSTANCE instance, UINT id, Char* buffer, int bufferMax, Convert convert) {
    if (!buffer || bufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Emptied before the lookup, so a caller that ignores a return value of 0 still finds a
    // terminated string.
    buffer[0] = 0;
    std::lock_guard<std::mutex> hold(g_lock); // a FreeLibrary meanwhile would unmap the text
    const QEL_STRING_ENTRY* e = FindString(instance, id);
    if (!e) return 0;
    const auto text = convert(e->text, e->length);
    // One place is reserved for the terminating zero. With bufferMax 4 and a text of 5 units, 3
    // are copied, the zero goes to buffer[3] and 3 is returned.
    const int copied = std::min(static_cast<int>(text.size()), bufferMax - 1);
    std::copy(text.begin(), text.begin() + copied, buffer);
    buffer[copied] = 0;
    return copied;
}

} // namespace

const QEL_STRING_ENTRY* FindStringResource(const QEL_STRING_TABLE* table, UINT id) {
    if (!table || table->magic != QEL_STRING_TABLE_MAGIC || !table->entries || id > 0xFFFFu) return nullptr;
    const QEL_STRING_ENTRY* begin = table->entries;
    const QEL_STRING_ENTRY* end = begin + table->count;
    // Binary search, so entries must be sorted by ascending id. lower_bound gives the first entry
    // not below id, which may be the end or a larger id; both count as not found, as does an entry
    // with null text.
    const QEL_STRING_ENTRY* e =
        std::lower_bound(begin, end, id, [](const QEL_STRING_ENTRY& a, UINT v) { return a.id < v; });
    return (e != end && e->id == id && e->text) ? e : nullptr;
}

HMODULE LoadLibraryExA(const char* fileName, void* reserved, DWORD /*flags*/) {
    if (reserved || !fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // System libraries are matched by name before any file name handling. They need no dlopen;
    // loading one only counts a reference on its record.
    if (const detail::SystemLibrary* lib = detail::FindSystemLibrary(fileName)) {
        Module* m = SystemModule(lib);
        ++m->refs;
        m->loaded = true;
        return m;
    }
    std::string path;
    if (!detail::FileNameFromAnsi(fileName, path)) return nullptr;
    // Only absolute paths are loaded; there is no search along directories. An empty path also
    // ends here, because path[0] is then the zero character.
    if (path[0] != '/') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        // Tells a file that exists but that the loader refused from one that is not there.
        SetLastError(::access(path.c_str(), F_OK) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const link_map* map = MapOf(dl);
    if (!map) {
        ::dlclose(dl);
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    Module* m = ObjectModule(map, dl);
    // The program is not reference counted, so the extra handle is given back at once and refs
    // stays 0. FreeLibrary matches this by succeeding without doing anything.
    if (m->kind == Module::Kind::Program) {
        ::dlclose(dl);
        return m;
    }
    if (m->dl)
        ::dlclose(dl); // one handle per record is enough
    else
        m->dl = dl;
    // However many loads there are, the record holds one loader handle. Three loads give refs 3
    // and one dl, and the third FreeLibrary closes it.
    ++m->refs;
    return m;
}

HMODULE LoadLibraryA(const char* fileName) { return LoadLibraryExA(fileName, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::mutex> hold(g_lock);
    // The program always arrives in this branch, as its refs is 0, and is told TRUE. An Object or
    // System record without references is refused, so a surplus call cannot drive the count below
    // zero.
    if (!module || !IsOurs(module) || module->refs <= 0) {
        if (module && IsOurs(module) && module->kind == Module::Kind::Program) return TRUE;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--module->refs > 0) return TRUE;
    if (module->kind == Module::Kind::System) return TRUE;
    // Cleared in the record before closing, so that dl is non-null only while the record owns a
    // handle and a later load can store a new one.
    void* dl = module->dl;
    module->dl = nullptr;
    ::dlclose(dl);
    // Still there when something else holds it (it was linked in, say).
    if (void* probe = ::dlopen(module->path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(probe);
    } else {
        // From here on string and function lookups through this handle fail cleanly. The record
        // itself stays in g_modules, ready to be reused by ObjectModule.
        module->loaded = false;
        module->strings = nullptr;
    }
    return TRUE;
}

HMODULE GetModuleHandleA(const char* moduleName) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!moduleName) return &Program();
    if (const detail::SystemLibrary* lib = detail::FindSystemLibrary(moduleName)) {
        Module* m = SystemModule(lib);
        // The name is known but nobody has loaded the library through this table, so it counts as
        // absent.
        if (m->refs > 0) return m;
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Any object of the process, by path or by file name.
    struct Search {
        std::string wanted;
        // A name with a slash must equal the loader's path exactly; one without is compared with
        // the last path component, so "liba.so" matches "/usr/lib/liba.so".
        bool byPath;
        std::string found;
    } search{{}, std::strchr(moduleName, '/') != nullptr, {}};
    if (!detail::FileNameFromAnsi(moduleName, search.wanted)) return nullptr;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            // The loader reports the main program with an empty name. It is skipped here and
            // matched by its executable name after the search.
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            std::string name = info->dlpi_name;
            if (s->byPath ? name == s->wanted : BaseName(name) == s->wanted) {
                s->found = name;
                // A nonzero result stops dl_iterate_phdr, so the first match in loader order wins.
                return 1;
            }
            return 0;
        },
        &search);
    if (!search.found.empty()) {
        // RTLD_NOLOAD yields a handle only if the object is still in the process. That handle
        // serves to fill the record and is closed again, so this function adds no reference.
        if (void* dl = ::dlopen(search.found.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            Module* m = ObjectModule(MapOf(dl), dl);
            ::dlclose(dl);
            return m;
        }
    }
    if (!search.byPath && BaseName(Program().path) == search.wanted) return &Program();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL GetModuleHandleExA(DWORD flags, const char* name, HMODULE* module) {
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        // Called before g_lock is taken, because GetModuleHandleA locks the same mutex.
        HMODULE m = GetModuleHandleA(name);
        if (!m) return FALSE;
        if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && m->kind != Module::Kind::Program) {
            std::lock_guard<std::mutex> hold(g_lock);
            // A record found by GetModuleHandleA may have no handle of its own, for instance for
            // an object linked into the program. Counting a reference needs one, as FreeLibrary
            // closes dl when the count reaches 0.
            if (m->kind == Module::Kind::Object && !m->dl) m->dl = ::dlopen(m->path.c_str(), RTLD_NOW | RTLD_NOLOAD);
            ++m->refs;
        }
        *module = m;
        return TRUE;
    }
    Dl_info info{};
    // With the FROM_ADDRESS flag, name is not text but an address inside the wanted module.
    const link_map* map = MapHolding(name, &info);
    if (!map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (map == Program().map) {
        *module = &Program();
        return TRUE;
    }
    void* dl = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    // The file name alone does not prove identity, so the object opened by name must have the same
    // link_map as the one that holds the address.
    if (!dl || MapOf(dl) != map) {
        if (dl) ::dlclose(dl);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    Module* m = ObjectModule(map, dl);
    bool addRef = !(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    // The new handle passes to the record only if a reference is being added and the record has
    // none yet; otherwise it is closed here.
    if (addRef && !m->dl) {
        m->dl = dl;
    } else {
        ::dlclose(dl);
    }
    if (addRef) ++m->refs;
    *module = m;
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
    std::string path;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Module* m = module ? module : &Program();
        if (!IsOurs(m) || !m->loaded) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // Copied under the lock, as the record's path can be replaced when the record is reused.
        // The conversion below then works without the lock.
        path = m->path;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string text;
    if (!detail::AnsiFromFileName(path, text)) return 0;
    // Equality counts as too small, since the zero needs a place. A 5 character path with size 5
    // yields 4 characters and a zero, and returns 5; size 6 holds it whole and also returns 5, but
    // without setting an error.
    if (text.size() >= size) {
        std::memcpy(fileName, text.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!module || !IsOurs(module) || !procName) {
        // A good handle with a null name reports a missing function; a bad handle reports the
        // handle.
        SetLastError(module && IsOurs(module) ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* p = nullptr;
    switch (module->kind) {
        case Module::Kind::System:
            if (module->refs > 0) {
                // Returned directly, since p carries only addresses found by the loader. A miss
                // falls through with p null and ends in the common error.
                if (FARPROC f = module->system->function(procName)) return f;
            }
            break;
        case Module::Kind::Program:
            p = SymbolIn(module->dl, module->map, procName);
            break;
        case Module::Kind::Object:
            if (!module->loaded) break;
            if (module->dl) {
                p = SymbolIn(module->dl, module->map, procName);
            } else if (void* dl = ::dlopen(module->path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
                p = SymbolIn(dl, module->map, procName);
                ::dlclose(dl);
            }
            break;
    }
    if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(p);
}

int LoadStringW(HINSTANCE instance, UINT id, WCHAR* buffer, int bufferMax) {
    return CopyString(instance, id, buffer, bufferMax, detail::WideFromUtf8);
}

int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int bufferMax) {
    return CopyString(instance, id, buffer, bufferMax, detail::AnsiFromUtf8);
}

BOOL SetModuleStringTable(HMODULE module, const QEL_STRING_TABLE* table) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!module || !IsOurs(module) || module->kind != Module::Kind::Object || !module->loaded) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the pointer is stored, so the table must outlive its use. Its magic is checked at each
    // lookup, and null leaves the module without strings.
    module->strings = table;
    return TRUE;
}

const QEL_STRING_TABLE* SetDefaultProcessStringTable(const QEL_STRING_TABLE* table) {
    std::lock_guard<std::mutex> hold(g_lock);
    const QEL_STRING_TABLE* previous = g_defaultTable;
    g_defaultTable = table;
    // The caller can keep the result and set it again later to restore the earlier default.
    return previous;
}

bool ClearDefaultProcessStringTable(const QEL_STRING_TABLE* table) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Clears only the caller's own table. If A was set and then B, clearing A returns false and B
    // stays in force.
    if (!table || g_defaultTable != table) return false;
    g_defaultTable = nullptr;
    return true;
}

namespace detail {

std::vector<WCHAR> WideFromUtf8(const char* text, std::size_t bytes) {
    const int length = static_cast<int>(bytes);
    // The first call only measures and the second fills. Empty text skips both, because a length
    // of 0 is an error to MultiByteToWideChar. As the length is explicit, the result has no
    // terminating zero; CopyString adds it.
    int n = length > 0 ? MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0) : 0;
    std::vector<WCHAR> wide(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), n);
    return wide;
}

std::string AnsiFromUtf8(const char* text, std::size_t bytes) {
    // When the ANSI code page is UTF-8 the bytes pass through unchanged; any other code page goes
    // by way of wide text.
    if (GetACP() == CP_UTF8) return std::string(text, bytes);
    std::vector<WCHAR> wide = WideFromUtf8(text, bytes);
    const int n = static_cast<int>(wide.size());
    int length = n > 0 ? WideCharToMultiByte(CP_ACP, 0, wide.data(), n, nullptr, 0, nullptr, nullptr) : 0;
    std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), n, out.data(), length, nullptr, nullptr);
    return out;
}

const MessageTable* ModuleMessages(HMODULE module) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Only a system library with at least one reference has messages here; for anything else the
    // result is null and no error is set.
    if (!module || !IsOurs(module) || module->kind != Module::Kind::System || module->refs <= 0) return nullptr;
    return &module->system->messages;
}

} // namespace detail

} // namespace win
