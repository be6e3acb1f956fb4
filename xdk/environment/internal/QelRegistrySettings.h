// One hive's settings of an application below "Software\<company>\<app>":
// values of its sections, read with defaults and written as strings and
// double words. Every key opened is closed before an operation returns.
#pragma once

#include "foundation/QelString.h"
#include "qelplat/registry.h"

class CQelRegistrySettings {
public:
    CQelRegistrySettings(win::HKEY hive, const char* company, const char* application)
        : m_hive(hive), m_company(company), m_application(application) {}

    // `fallback` when the key or the value cannot be read.
    CQelString GetString(const char* section, const char* name, const CQelString& fallback) const;
    unsigned long GetInt(const char* section, const char* name, unsigned long fallback) const;
    // 0 on success.
    long WriteString(const char* section, const char* name, const CQelString& value) const;
    long WriteInt(const char* section, const char* name, unsigned long value) const;

private:
    std::string SectionKey(const char* section) const;

    win::HKEY m_hive;
    const char* m_company;
    const char* m_application;
};
