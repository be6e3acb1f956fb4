// Registry files: any bytes either parse or are refused whole; what parses
// and is written out again parses to the same keys and values.
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "FuzzCheck.h"
#include "RegFile.h"

namespace {

std::u16string Folded(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return out;
}

// What a file leaves in an empty registry: keys by their folded full name,
// each with its spelling and its values by folded name.
struct Model {
    struct KeyState {
        qelreg::KeyName name;
        std::map<std::u16string, qelreg::Value> values;
    };
    std::map<std::u16string, KeyState> keys;

    void Apply(const qelreg::Operation& op) {
        const std::u16string id = Folded(op.key.FullName());
        switch (op.kind) {
            case qelreg::Operation::Kind::CreateKey:
                Ensure(op.key);
                break;
            case qelreg::Operation::Kind::DeleteKey:
                for (auto it = keys.begin(); it != keys.end();)
                    it = (it->first == id || it->first.rfind(id + u"\\", 0) == 0) ? keys.erase(it) : std::next(it);
                break;
            case qelreg::Operation::Kind::SetValue:
                Ensure(op.key).values[Folded(op.value.name)] = op.value;
                break;
            case qelreg::Operation::Kind::DeleteValue:
                Ensure(op.key).values.erase(Folded(op.value.name));
                break;
        }
    }
    KeyState& Ensure(const qelreg::KeyName& name) {
        if (auto it = keys.find(Folded(name.FullName())); it != keys.end()) return it->second;
        // Creating a key creates the keys above it too.
        KeyState* last = nullptr;
        std::size_t start = 0;
        do {
            const std::size_t end = name.path.find(u'\\', start);
            qelreg::KeyName step{name.root, name.path.substr(0, end)};
            auto [it, added] = keys.try_emplace(Folded(step.FullName()), KeyState{step, {}});
            last = &it->second;
            start = end == std::u16string::npos ? end : end + 1;
        } while (start != std::u16string::npos);
        return *last;
    }
    bool operator==(const Model& other) const {
        if (keys.size() != other.keys.size()) return false;
        for (auto a = keys.begin(), b = other.keys.begin(); a != keys.end(); ++a, ++b) {
            if (a->first != b->first || a->second.values.size() != b->second.values.size()) return false;
            for (auto x = a->second.values.begin(), y = b->second.values.begin(); x != a->second.values.end(); ++x, ++y)
                if (x->first != y->first || x->second.type != y->second.type || x->second.data != y->second.data)
                    return false;
        }
        return true;
    }
};

Model ModelOf(const qelreg::ParseResult& parsed) {
    Model model;
    for (const qelreg::Operation& op : parsed.operations) model.Apply(op);
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const qelreg::ParseResult parsed = qelreg::Parse({reinterpret_cast<const char*>(data), size});
    if (parsed.error) {
        QEL_FUZZ_CHECK(parsed.operations.empty());
        return 0;
    }
    // Keys deeper than the registry nests (512 levels) never reach it; the
    // model below would only spend quadratic time on them.
    for (const qelreg::Operation& op : parsed.operations)
        if (std::count(op.key.path.begin(), op.key.path.end(), u'\\') >= 512) return 0;
    const Model model = ModelOf(parsed);
    std::vector<qelreg::Key> keys;
    for (const auto& [id, state] : model.keys) {
        qelreg::Key key{state.name, {}, {}};
        for (const auto& [name, value] : state.values) key.values.push_back(value);
        keys.push_back(std::move(key));
    }
    const std::optional<std::u16string> text = qelreg::Write(keys);
    if (!text) return 0; // a name the format cannot hold
    const qelreg::ParseResult again = qelreg::Parse(qelreg::EncodeFile(*text));
    QEL_FUZZ_CHECK(!again.error);
    QEL_FUZZ_CHECK(ModelOf(again) == model);
    return 0;
}
