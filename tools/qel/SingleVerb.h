// A verb of its own file: its subcommand and what runs it.
#pragma once

#include <vector>

#include "QelHost.h"

namespace qelhost {

class SingleVerb {
public:
    virtual ~SingleVerb() = default;
    std::vector<Verb> Table() {
        return {Verb{m_command, [this](Host& host) { return Run(host); }}};
    }

protected:
    SingleVerb() = default;
    SingleVerb(const SingleVerb&) = delete;
    SingleVerb& operator=(const SingleVerb&) = delete;
    virtual int Run(Host& host) = 0;

    CLI::App* m_command = nullptr;
};

} // namespace qelhost
