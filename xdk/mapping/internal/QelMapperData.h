// The state of a CQelMapper: the projects read from the registry and the
// index of their working folders by which a local path is mapped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QelPath.h"
#include "foundation/QelString.h"
#include "mapping/QelMapper.h"
#include "qelplat/wstr.h"

class CQelIntegrator;

namespace qelmapping {

// A local path's units for comparing working folders: lower case (as
// CQelPath compares ignoring case) and both slashes as "\".
inline unsigned short FoldedUnit(unsigned short c) {
    if (c == '/') return '\\';
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<unsigned short>(c + ('a' - 'A')) : c;
    return win::towlower(c);
}

// Working folders by their folded text, each with the mappings that have
// it as key, in the order they are tried (project, then mapping order).
// Only keys that end in a slash are indexed; a local path looks up each
// of its prefixes that ends in a slash, so a folder matches on a component
// boundary only and every look-up costs one probe per folder level.
class FolderIndex {
public:
    struct Candidate {
        std::uint32_t project;
        std::uint32_t mapping;
        bool operator<(const Candidate& other) const {
            return project != other.project ? project < other.project : mapping < other.mapping;
        }
    };

    void Clear();
    // `key` as given (not folded); false when it does not end in a slash
    // (such keys are not indexed).
    bool Add(const CQelString& key, Candidate candidate);
    // Appends the candidates of every indexed folder that `folded` (a
    // folded text) begins with.
    void Find(std::u16string_view folded, std::vector<Candidate>& found) const;

private:
    struct Entry {
        std::u16string key;
        std::uint64_t hash;
        std::vector<Candidate> candidates;
    };
    const Entry* Probe(std::uint64_t hash, std::u16string_view key) const;
    void Rehash(std::size_t slots);

    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_slots; // entry index + 1; 0 for a free slot
};

} // namespace qelmapping

struct _tQelMapperData {
    struct sMappingData {
        int branch = 0;
        int database = 0;
        CQelPath dbPath;
        // Derived when the project is loaded.
        int components = 0;  // of dbPath
        bool usable = false; // active, not hidden by a "-" mapping, not in "\Deleted Items\"
        bool listed = false; // what GetManagedPaths lists
    };
    struct sProjectData {
        CQelString name;
        CQelString user;
        CQelString host;
        CQelString workingPath;
        bool unloaded = false;
        // No value: the project has no branch list.
        std::optional<std::vector<std::vector<int>>> branches;
        // Keys (working folders) with their mappings, in mapping order:
        // descending CompareNoCase of the keys, equal keys in load order.
        std::vector<std::pair<CQelString, sMappingData>> mappings;
    };

    CQelIntegrator* integrator = nullptr;
    bool initialised = false;
    long parentWindow = 0;
    CQelString connectionText;
    eInit_ConnectPolicy policy = eInit_ConnectStored;
    std::vector<std::unique_ptr<sProjectData>> projects;
    CQelPath workingRoot{""};
    CQelPath unmappedRoot{""};
    bool useDriveMapping = false;

    qelmapping::FolderIndex mappingIndex;  // the mappings' keys
    qelmapping::FolderIndex fallbackIndex; // projects without branch list by their working path
    // Mappings whose key ends in no slash ("-"), tried one by one.
    std::vector<qelmapping::FolderIndex::Candidate> unindexed;
    // Buffers of MapManagedPath, kept to spare allocations.
    std::u16string scratchA, scratchB, foldedA, foldedB;
    std::vector<qelmapping::FolderIndex::Candidate> found;
};
