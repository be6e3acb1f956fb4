// How qel explains itself: the verb list with each verb's arguments, help
// on a verb or a verb of a group (`qel help label add`), and a usage error
// that names the nearest verb or flag of a word it does not know.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class FormatterBase;
} // namespace CLI

namespace qelhost {

// Makes the help of `app` and its verbs list each verb with its arguments.
void UseVerbFormatter(CLI::App& app);

// The help text of the verb `words` names (a verb, then a verb of its
// group); "" when there is none.
std::string HelpText(CLI::App& app, const std::vector<std::string>& words);

// The line for words of the command line that `app` did not take (a verb
// or a flag it does not know), with the nearest verb or flag of the verb
// they were given to; "" when `extras` holds no such word.
std::string UnknownWordMessage(const CLI::App& app, const std::vector<std::string>& extras);

// "`qel help VERB` shows its arguments" for the verb the command line
// reached ("`qel help` lists the verbs" for none).
std::string HelpHint(const CLI::App& app);

// The number of single-character edits between `a` and `b`.
std::size_t EditDistance(const std::string& a, const std::string& b);

} // namespace qelhost
