// What a host implements to receive the audio the SoundTap filter captures,
// and the filter's attributes.
//
// A host looks the filter's "Callback" attribute up through the broker and
// sets it with a CaptureSink* as the new value (the pointer itself, not a
// pointer to it: convert a pointer to a derived class to CaptureSink* first);
// a null value removes the sink. From then on every post-mix
// pass of the digital driver is converted to the driver's sample format (8-bit
// unsigned or 16-bit signed little-endian, channels interleaved) and written
// into buffers the sink hands out. The sink's methods run on the mixing
// thread with the filter's capture lock held: they must be quick and must not
// set "Callback" themselves. Once setting "Callback" has returned, a sink that
// it removed is never called again.
#pragma once

#include <cstdint>

namespace soundtap {

class CaptureBuffer {
public:
    virtual ~CaptureBuffer() = default; // not called by the filter

    // Gives up a buffer that was not submitted.
    virtual void Release() = 0;
    // The start of the writable memory.
    virtual unsigned char* GetData() = 0;
    // The size of that memory in bytes; a positive multiple of the sample
    // size (2 bytes at 16 bits, 1 at 8 bits).
    virtual int GetCapacity() = 0;
    // Records how many bytes were written.
    virtual void SetLength(int bytes) = 0;
};

class CaptureSink {
public:
    virtual ~CaptureSink() = default; // not called by the filter

    // Stores a new buffer in *holder and returns true, or returns false when
    // no buffer can be supplied; the rest of the pass is then dropped.
    virtual bool AcquireBuffer(CaptureBuffer** holder) = 0;
    // Takes over the buffer in *holder, filled up to the length last set,
    // and sets *holder to null.
    virtual void SubmitBuffer(CaptureBuffer** holder) = 0;
};

// The filter's provider name and its attributes. The numeric attributes are
// 32-bit values; "Name" yields a const char*, "Callback" a CaptureSink*.
inline constexpr char kFilterName[] = "SoundTap Filter";
inline constexpr std::uint32_t kFilterVersion = 0x120;
inline constexpr std::uint32_t kPostmixFilterFlag = 2;

namespace attribute {
inline constexpr char Name[] = "Name";
inline constexpr char Version[] = "Version";
inline constexpr char Flags[] = "Flags";
inline constexpr char Callback[] = "Callback";
inline constexpr char SamplesPerSec[] = "SamplesPerSec";
inline constexpr char BitsPerSample[] = "BitsPerSample";
inline constexpr char Channels[] = "Channels";
} // namespace attribute

} // namespace soundtap
