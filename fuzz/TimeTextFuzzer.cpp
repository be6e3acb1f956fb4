// Time texts: storage strings and the C runtime's 24-character date text,
// read in a fixed zone. A storage value written back and read again is the
// same value; every display format of whatever was read is produced
// without fault.
#include <cstdlib>

#include "FuzzCheck.h"
#include "QelString.h"
#include "QelTime.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256) return 0;
    const std::vector<unsigned short> text = qelfuzz::Text(data, size);
    const CQelString storage(text.data());

    const long long value = CQelTime::TimeFromStorageString(storage);
    if (value >= CQelTime::STORAGE_TICKS_FROM) {
        QEL_FUZZ_CHECK(CQelTime::TimeFromStorageString(CQelTime::ToStorageString(value)) == value);
    }
    const CQelTime time(value);
    for (int format = 0; format <= 9; ++format) (void)time.ToDisplayString(static_cast<eQelTimeFormat>(format));

    (void)storage.GetTimeFromCTime();
    return 0;
}
