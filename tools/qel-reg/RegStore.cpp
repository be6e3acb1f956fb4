/*
 * Runs lists of registry operations against the registry, and reads keys with their values and
 * subkey names back into memory. Apply wraps ApplyEach in a batch, and ApplyEach walks the list
 * with one open key: a create operation sets it and the value operations after it use it, so the
 * order of the list carries meaning. Read fetches one key through the two enumeration helpers and
 * calls itself for the keys below. Failures come back as status numbers or as an Error whose text
 * ErrorText supplies.
 */
#include "RegStore.h"

#include <cstdio>

namespace qelreg {

namespace {

// The result points into `s`, so it is good only while `s` lives and stays unchanged.
const win::WCHAR* W(const std::u16string& s) { return reinterpret_cast<const win::WCHAR*>(s.c_str()); }

// A key handle that closes itself.
class OpenKey {
public:
    OpenKey() = default;
    // Two copies would close the same handle twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() { Close(); }

    // Closes the key held so far, so that one object can serve section after section. A key that
    // exists already is opened with its values kept. Full access is asked for because ApplyEach
    // sets and deletes values through this handle.
    win::LSTATUS Create(const KeyName& name) {
        Close();
        return win::RegCreateKeyExW(name.root.handle, W(name.path), 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                                    win::KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    }
    win::LSTATUS Open(const KeyName& name) {
        Close();
        return win::RegOpenKeyExW(name.root.handle, W(name.path), 0, win::KEY_READ, &key_);
    }
    win::HKEY get() const { return key_; }

private:
    void Close() {
        if (key_) win::RegCloseKey(key_);
        // Back to null, so that a later Close, from the destructor or the next Create or Open,
        // does not close the handle again.
        key_ = nullptr;
    }
    win::HKEY key_ = nullptr;
};

// Sizes its buffers by the longest name and the largest data of the key, then enumerates by index
// until the registry reports no more items, which is the normal end and becomes success. On
// another error, `values` keeps what was read up to then.
win::LSTATUS ReadValues(win::HKEY key, std::vector<Value>& values) {
    win::DWORD maxName = 0;
    win::DWORD maxData = 0;
    if (win::LSTATUS rc = win::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                &maxName, &maxData, nullptr, nullptr))
        return rc;
    for (win::DWORD i = 0;; ++i) {
        // The reported length leaves out the terminator, which the enumeration writes as well:
        // hence one unit more.
        std::u16string name(maxName + 1, u'\0');
        Value v;
        v.data.resize(maxData);
        // Both counts go in as the room available and come back as the size used, so they are set
        // afresh for each value.
        win::DWORD nameChars = maxName + 1;
        win::DWORD dataBytes = maxData;
        const win::LSTATUS rc = win::RegEnumValueW(key, i, reinterpret_cast<win::WCHAR*>(name.data()), &nameChars,
                                                   nullptr, &v.type, v.data.data(), &dataBytes);
        if (rc == win::ERROR_NO_MORE_ITEMS) return win::ERROR_SUCCESS;
        if (rc) return rc;
        name.resize(nameChars);
        v.name = std::move(name);
        v.data.resize(dataBytes);
        values.push_back(std::move(v));
    }
}

// Works as ReadValues does, with the names of the direct subkeys only; Read goes deeper by itself.
win::LSTATUS ReadSubkeys(win::HKEY key, std::vector<std::u16string>& names) {
    win::DWORD maxName = 0;
    if (win::LSTATUS rc = win::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxName, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr))
        return rc;
    for (win::DWORD i = 0;; ++i) {
        std::u16string name(maxName + 1, u'\0');
        win::DWORD nameChars = maxName + 1;
        const win::LSTATUS rc = win::RegEnumKeyExW(key, i, reinterpret_cast<win::WCHAR*>(name.data()), &nameChars,
                                                   nullptr, nullptr, nullptr, nullptr);
        if (rc == win::ERROR_NO_MORE_ITEMS) return win::ERROR_SUCCESS;
        if (rc) return rc;
        name.resize(nameChars);
        names.push_back(std::move(name));
    }
}

} // namespace

std::optional<Error> Apply(const std::vector<Operation>& operations) {
    win::RegistryBatch batch;
    if (win::LSTATUS rc = batch.Begin()) return Error{0, "cannot lock the registry: " + ErrorText(rc)};
    if (std::optional<Error> error = ApplyEach(operations)) return error; // the batch drops what went before
    // The key that ApplyEach held open is closed by now, as its holder was local to that call.
    if (win::LSTATUS rc = batch.Commit()) return Error{0, "cannot write the registry: " + ErrorText(rc)};
    return std::nullopt;
}

std::optional<Error> ApplyEach(const std::vector<Operation>& operations) {
    // The key of the latest CreateKey. SetValue and DeleteValue act on this handle and do not look
    // at `op.key`, so the CreateKey of their section must come before them.
    OpenKey current;
    for (const Operation& op : operations) {
        auto fail = [&](const std::string& what, win::LSTATUS rc) {
            return Error{op.line, what + ": " + ErrorText(rc)};
        };
        switch (op.kind) {
            case Operation::Kind::CreateKey:
                if (win::LSTATUS rc = current.Create(op.key))
                    return fail("cannot create " + ToUtf8(op.key.FullName()), rc);
                break;
            case Operation::Kind::DeleteKey: {
                const win::LSTATUS rc = win::RegDeleteTreeW(op.key.root.handle, W(op.key.path));
                // A key that is already gone counts as deleted, so the same file can be applied
                // twice.
                if (rc && rc != win::ERROR_FILE_NOT_FOUND)
                    return fail("cannot delete " + ToUtf8(op.key.FullName()), rc);
                break;
            }
            case Operation::Kind::SetValue:
                if (win::LSTATUS rc = win::RegSetValueExW(current.get(), W(op.value.name), 0, op.value.type,
                                                          op.value.data.data(), win::DWORD(op.value.data.size())))
                    return fail("cannot set " + ValueLabel(op.value.name), rc);
                break;
            case Operation::Kind::DeleteValue: {
                const win::LSTATUS rc = win::RegDeleteValueW(current.get(), W(op.value.name));
                if (rc && rc != win::ERROR_FILE_NOT_FOUND)
                    return fail("cannot delete " + ValueLabel(op.value.name), rc);
                break;
            }
        }
    }
    return std::nullopt;
}

win::LSTATUS Read(const KeyName& name, bool recursive, std::vector<Key>& out) {
    OpenKey key;
    if (win::LSTATUS rc = key.Open(name)) return rc;
    Key k{name, {}, {}};
    if (win::LSTATUS rc = ReadValues(key.get(), k.values)) return rc;
    if (win::LSTATUS rc = ReadSubkeys(key.get(), k.subkeys)) return rc;
    // Copied because `k` is moved into `out` next, and a reference into `out` would not outlive
    // its growth in the calls below.
    const std::vector<std::u16string> subkeys = k.subkeys;
    out.push_back(std::move(k));
    if (!recursive) return win::ERROR_SUCCESS;
    for (const std::u16string& sub : subkeys) {
        KeyName child = name;
        // No separator below the root itself: an empty path and `Software` give `Software`, then
        // `Name` below that gives `Software\Name`.
        if (!child.path.empty()) child.path += u'\\';
        child.path += sub;
        if (win::LSTATUS rc = Read(child, true, out)) return rc;
    }
    return win::ERROR_SUCCESS;
}

std::string ValueLabel(const std::u16string& name) {
    return name.empty() ? "the default value" : '"' + ToUtf8(name) + '"';
}

std::string ErrorText(win::LSTATUS status) {
    switch (win::DWORD(status)) {
        case win::ERROR_FILE_NOT_FOUND:
            return "not found";
        case win::ERROR_ACCESS_DENIED:
            return "access denied";
        case win::ERROR_BADDB:
            return "the hive file is damaged";
        case win::ERROR_CANTWRITE:
            return "the hive file cannot be written";
        case win::ERROR_CANTREAD:
            return "the hive file cannot be read";
        case win::ERROR_KEY_DELETED:
            return "the key was deleted meanwhile";
        case win::ERROR_OUTOFMEMORY:
        case win::ERROR_NOT_ENOUGH_MEMORY:
            return "out of memory";
        default:
            break;
    }
    char text[32];
    // Room enough: "error " takes 6 characters, the longest 64-bit number 20 with its sign, and
    // the terminator 1.
    std::snprintf(text, sizeof text, "error %ld", long(status));
    return text;
}

} // namespace qelreg
