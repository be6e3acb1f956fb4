// Shared helpers of the CQelString tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QelString.h"
#include "WideText.h"
#include "qelplat/bstr.h"
#include "qelplat/codepage.h"
#include "qelplat/memory.h"

namespace qeltest {

// Null texts, for the overloads of each text type.
inline const unsigned short* const kNoText = nullptr;
inline const char* const kNoBytes = nullptr;

// A string with exactly these characters (zeros included).
inline CQelString Str(const std::u16string& text) {
    return CQelString(W(text), static_cast<unsigned int>(text.size()));
}

// The counted contents of a string.
inline std::u16string Text(const CQelString& s) {
    const unsigned short* p = s.GetBSTR();
    return p ? U(p, s.GetLength()) : std::u16string();
}

// The string's 8-bit view in the active code page ("" for a null string).
inline std::string Utf8(const CQelString& s) {
    const char* bytes = static_cast<const char*>(s);
    return bytes ? bytes : "";
}

enum class State { Null, Empty, Text };

inline const char* StateName(State state) {
    switch (state) {
        case State::Null:
            return "null";
        case State::Empty:
            return "empty";
        default:
            return "text";
    }
}

inline State StateOf(const CQelString& s) {
    if (s.IsNull()) return State::Null;
    return s.GetLength() == 0 ? State::Empty : State::Text;
}

// The string is in `state` and, as text, holds exactly `text`.
inline ::testing::AssertionResult Holds(const CQelString& s, State state, const std::u16string& text = u"") {
    State actual = StateOf(s);
    if (actual != state)
        return ::testing::AssertionFailure() << "state " << StateName(actual) << ", expected " << StateName(state)
                                             << " (text \"" << Show(Text(s)) << "\")";
    if (Text(s) != text)
        return ::testing::AssertionFailure() << "text \"" << Show(Text(s)) << "\", expected \"" << Show(text) << "\"";
    // The terminator after the counted characters is always written.
    if (s.GetBSTR() && s.GetBSTR()[s.GetLength()] != 0) return ::testing::AssertionFailure() << "not terminated";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult HoldsText(const CQelString& s, const std::u16string& text) {
    return Holds(s, text.empty() ? State::Empty : State::Text, text);
}

// A system string with exactly these characters (zeros included).
inline win::BSTR MakeBstr(const std::u16string& text) {
    return win::SysAllocStringLen(W(text), static_cast<unsigned int>(text.size()));
}

// Gives `s` the state and text (used to set up a case).
inline void Assign(CQelString& s, State state, const std::u16string& text) {
    if (state == State::Null)
        s.Free();
    else
        s.Copy(W(text), static_cast<unsigned int>(text.size()));
}

// A string's value in a table of cases: kNull, or its text (u"" is the
// empty string).
using Value = std::optional<std::u16string>;
inline const Value kNull = std::nullopt;

inline void Assign(CQelString& s, const Value& value) {
    Assign(s, value ? State::Text : State::Null, value.value_or(u""));
}

inline ::testing::AssertionResult Holds(const CQelString& s, const Value& value) {
    return value ? HoldsText(s, *value) : Holds(s, State::Null);
}

// One operation on a string: its value before, the call, its value after
// and the call's result code.
struct OpCase {
    const char* name;
    Value start;
    long (*op)(CQelString& s);
    Value after;
    long rc = 0;
};

// A call on a string, by name, for tables whose rows share start and outcome.
struct Call {
    const char* name;
    long (*op)(CQelString& s);
};

// Runs each case on a fresh string; `before` runs just before the call
// (to plan allocation failures, for instance).
template <std::size_t N>
void RunOps(const OpCase (&cases)[N], void (*before)() = nullptr) {
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.start);
        if (before) before();
        EXPECT_EQ(c.op(s), c.rc);
        win::testing::FailSysAllocations(0);
        EXPECT_TRUE(Holds(s, c.after));
    }
}

// Checks that the suite releases every system string it allocates, clears
// the failure hooks and restores the active code page.
class StringTest : public ::testing::Test {
protected:
    void SetUp() override {
        codePage_ = win::GetACP();
        win::SetActiveCodePage(win::CP_UTF8);
        live_ = win::testing::LiveSysStrings();
    }
    void TearDown() override {
        win::testing::FailSysAllocations(0);
        win::testing::FailLibraryAllocations(0, false);
        win::SetActiveCodePage(codePage_);
        EXPECT_EQ(win::testing::LiveSysStrings(), live_) << "system strings leaked";
    }

private:
    unsigned int codePage_ = 0;
    long live_ = 0;
};

} // namespace qeltest
