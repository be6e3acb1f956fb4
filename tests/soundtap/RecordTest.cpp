// soundtap-record: its command line, its WAV reader, and recordings that sox
// reads back with the driver's format and the played samples.
#include "Recorder.h"
#include "Signal.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// POSIX leaves the declaration of environ to the program. RunProgram hands it to the child, which
// thus sees the same PATH and QEL_ROOT as the test.
extern char** environ;

namespace soundtap::record {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The tests use fixed names such as in.wav and out.wav below this folder and overwrite what an
// earlier test left there. Test processes that run at the same time therefore need a QEL_ROOT
// each.
fs::path Root() {
    const char* root = std::getenv("QEL_ROOT");
    return root ? fs::path(root) : fs::temp_directory_path();
}

// An empty folder of its own below the root.
fs::path EmptyFolder(const std::string& name) {
    // The contents of an earlier run go first, because the tests that use such a folder count or
    // list its entries afterwards. The cases of WavWriterTest all reuse the name "writer".
    const fs::path folder = Root() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A file that cannot be opened reads as no bytes, the same as an empty one. A test for which this
// matters has to check the size or the existence as well.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An existing file is truncated. The stream closes as the function returns, so the content is
// complete for the next reader or program.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A status of -1 means that the program did not start or did not exit by itself, for example when
// a signal ended it. It cannot be confused with an exit status, which lies between 0 and 255.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program (looked up on PATH) with its output in files below the
// test's root.
RunResult RunProgram(const std::vector<std::string>& args) {
    // Counts the runs within this process, so that no run overwrites the output of another. It
    // goes up only after the second name is built, so both names share a number: run0.out and
    // run0.err, then run1.out and run1.err.
    static int serial = 0;
    const fs::path out = Root() / ("run" + std::to_string(serial) + ".out");
    const fs::path err = Root() / ("run" + std::to_string(serial++) + ".err");
    // The child carries out these actions before the program starts, so descriptors 1 and 2 of the
    // test itself stay as they are. Standard input is not redirected.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pointers refer to the strings in args, which outlive the call. The cast only meets the
    // signature of posix_spawnp, which does not change the strings, and the closing null marks the
    // end of the list.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    RunResult result;
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno. Where a system reports a
    // missing program through exit status 127 instead, the result is still not 0, which is what
    // RequireSox relies on.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid, when the child has written everything. If the spawn failed, the
    // files may not exist and the texts are then empty.
    const Bytes o = ReadFile(out);
    const Bytes e = ReadFile(err);
    result.out.assign(o.begin(), o.end());
    result.err.assign(e.begin(), e.end());
    return result;
}

// FAIL needs a function that returns void and leaves just this one: the calling test goes on with
// the failure recorded.
void RequireSox() {
    if (RunProgram({"sox", "--version"}).status != 0) FAIL() << "sox is not on PATH (./build.sh installs it)";
}

// What `sox --i -<what>` says of a file, without the line end.
std::string SoxInfo(const fs::path& file, const char* what) {
    // The caller passes the option with its dash, as in "-r". Without the line end the text can be
    // compared directly with std::to_string of a rate, a width or a channel count.
    std::string text = RunProgram({"sox", "--i", what, file.string()}).out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The samples of a WAV file, as sox decodes them, in the file's own encoding.
Bytes SoxSamples(const fs::path& file) {
    const fs::path raw = file.string() + ".raw";
    // Raw output has no header, so two files can be compared by their samples alone. No format
    // option is given for it, so sox keeps the rate, width and channels of the input.
    EXPECT_EQ(RunProgram({"sox", file.string(), "-t", "raw", raw.string()}).status, 0);
    return ReadFile(raw);
}

// --- the command line ------------------------------------------------------

bool Parse(std::vector<std::string> args, Options* options, std::string* error) {
    // The program name takes the place of argv[0]. The array has no closing null, so ParseOptions
    // must go by the count, and since args ends with this call, nothing left in options may point
    // into argv.
    args.insert(args.begin(), "soundtap-record");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(RecordOptions, ReadsEveryOption) {
    Options o;
    std::string error;
    // Both spellings occur: "--freq=1000" and "--channels=1" carry their value after an equals
    // sign, the others take it from the next argument. "--realtime" and "--quiet" take none, so
    // the argument after them must be read as an option of its own.
    ASSERT_TRUE(Parse({"--signal", "square", "--freq=1000", "--amplitude", "0.25",         "--seconds", "2.5",
                       "--rate",   "8000",   "--bits",      "8",           "--channels=1", "--period",  "256",
                       "--buffer", "4096",   "--realtime",  "--quiet",     "--filter",     "/x/f.so",   "out.wav"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.output, "out.wav");
    EXPECT_EQ(o.signal, SignalKind::Square);
    EXPECT_EQ(o.frequency, 1000);
    // Exact comparison works here because 0.25 and 2.5 have exact binary forms; a value such as
    // 0.1 would depend on how the text is converted.
    EXPECT_EQ(o.amplitude, 0.25);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.rate, 8000);
    EXPECT_EQ(o.bits, 8);
    EXPECT_EQ(o.channels, 1);
    EXPECT_EQ(o.periodFrames, 256);
    EXPECT_EQ(o.bufferBytes, 4096);
    EXPECT_TRUE(o.realtime);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.filter, "/x/f.so");
}

TEST(RecordOptions, RejectsBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The messages separate text that is no number from a number outside the range: "44100x" must
    // not pass as 44100, and "nan" counts as no number, while 999 is merely out of range. "-3" has
    // to be taken as the value of --freq and not as another option.
    const Case cases[] = {
        {{}, "no output file"},
        {{"a.wav", "b.wav"}, "more than one output"},
        {{"--bits", "12", "o.wav"}, "--bits must be 8 or 16"},
        {{"--channels", "3", "o.wav"}, "--channels must be 1 or 2"},
        {{"--rate", "fast", "o.wav"}, "--rate: not a number"},
        {{"--rate", "999", "o.wav"}, "--rate: 999 is out of range"},
        {{"--rate", "44100x", "o.wav"}, "--rate: not a number"},
        {{"--amplitude", "1.5", "o.wav"}, "--amplitude: 1.5 is out of range"},
        {{"--seconds", "0", "o.wav"}, "--seconds: 0 is out of range"},
        {{"--seconds", "nan", "o.wav"}, "--seconds: not a number"},
        {{"--freq", "-3", "o.wav"}, "--freq: -3 is out of range"},
        {{"--signal", "chirp", "o.wav"}, "--signal must be sine"},
        {{"--period", "0", "o.wav"}, "--period: 0 is out of range"},
        {{"--buffer", "0", "o.wav"}, "--buffer: 0 is out of range"},
        {{"--rate"}, "--rate needs a value"},
        {{"--quiet=yes", "o.wav"}, "--quiet takes no value"},
        {{"--loud", "o.wav"}, "unknown option \"--loud\""},
        {{"--input", "in.wav", "--seconds", "3", "o.wav"}, "do not go with --input"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that a value or message left by one case cannot satisfy the
        // next.
        Options o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &o, &error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos)
            << "got \"" << error << "\", wanted \"" << c.message << "\"";
    }
}

// --- the WAV reader ----------------------------------------------------------

Bytes Le(std::uint32_t v, int bytes) {
    // Lowest byte first, as WAV files store numbers: Le(44100, 4) gives 44 AC 00 00 in
    // hexadecimal. More than 4 bytes must not be asked for, since the shift would reach the width
    // of the type.
    Bytes out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

// Builds a chunk from a four-character id, a size and the body. The default of claimed stands for
// the true size of the body; another value makes the header lie, as the "truncated" case does. An
// odd body gets a pad byte that the size leaves out: 3 bytes give a size of 3 and a chunk of 12
// bytes.
Bytes Chunk(const char* id, const Bytes& body, std::uint32_t claimed = 0xFFFFFFFF) {
    Bytes out(id, id + 4);
    const Bytes size = Le(claimed == 0xFFFFFFFF ? static_cast<std::uint32_t>(body.size()) : claimed, 4);
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

// The body is 16 bytes long. Bytes per second and bytes per frame are derived from the other
// values: 44100 Hz, 2 channels and 16 bits give 176400 and 4. Nothing is checked, so that formats
// the reader must refuse can be built as well.
Bytes FormatBody(int tag, int channels, int rate, int bits) {
    Bytes body;
    for (const Bytes& part :
         {Le(static_cast<std::uint32_t>(tag), 2), Le(static_cast<std::uint32_t>(channels), 2),
          Le(static_cast<std::uint32_t>(rate), 4), Le(static_cast<std::uint32_t>(rate * channels * bits / 8), 4),
          Le(static_cast<std::uint32_t>(channels * bits / 8), 2), Le(static_cast<std::uint32_t>(bits), 2)})
        body.insert(body.end(), part.begin(), part.end());
    return body;
}

// The outer size counts "WAVE" and the chunks with their pad bytes, but not the 8 bytes of the
// outer id and size.
Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes body{'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body);
}

TEST(WavReaderTest, ReadsChunksInAnyOrderAndScalesEightBitSamples) {
    const fs::path file = Root() / "listed.wav";
    // The LIST and data chunks both have 3 bytes and thus a pad byte. A reader that did not step
    // over it would look for the next chunk one byte too early and miss the format, which comes
    // last here.
    WriteFile(file, Riff({Chunk("LIST", {'x', 'y', 'z'}), Chunk("data", {0x00, 0x80, 0xFF}),
                          Chunk("fmt ", FormatBody(1, 1, 8000, 8))}));
    std::string error;
    auto reader = WavReader::Open(file.string(), &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Format().rate, 8000);
    EXPECT_EQ(reader->Frames(), 3u);
    std::int16_t samples[4] = {};
    // One frame more than the file holds is asked for, so the count must come back short and not
    // as an error.
    EXPECT_EQ(reader->Read(samples, 4), 3u);
    // An 8-bit sample b becomes (b - 128) * 256: 0x00 gives -32768, 0x80 gives 0 and 0xFF gives
    // 127 * 256 = 32512.
    EXPECT_EQ(samples[0], -32768);
    EXPECT_EQ(samples[1], 0);
    EXPECT_EQ(samples[2], 32512);
    // No frames together with an empty Failure is how the end of the data differs from a read that
    // went wrong.
    EXPECT_EQ(reader->Read(samples, 4), 0u);
    EXPECT_TRUE(reader->Failure().empty());
}

TEST(WavReaderTest, ExplainsWhatItCannotRead) {
    const Bytes pcm16 = FormatBody(1, 2, 44100, 16);
    struct Case {
        const char* name;
        Bytes content;
        const char* message;
    };
    // The text has 13 bytes, one more than the 12 of a RIFF header with its "WAVE", so it must be
    // refused for its content and not for its length. "shortfmt" has 4 bytes of format instead of
    // 16, and "truncated" claims 4000 bytes of data where 4 follow.
    const Case cases[] = {
        {"empty", {}, "is not a WAV file"},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, "is not a WAV file"},
        {"nofmt", Riff({Chunk("data", {1, 2, 3, 4})}), "has no format chunk"},
        {"nodata", Riff({Chunk("fmt ", pcm16)}), "has no data chunk"},
        {"shortfmt", Riff({Chunk("fmt ", {1, 0, 2, 0}), Chunk("data", {})}), "damaged format chunk"},
        {"float", Riff({Chunk("fmt ", FormatBody(3, 2, 44100, 32)), Chunk("data", {})}), "only 8- or 16-bit PCM"},
        {"24bit", Riff({Chunk("fmt ", FormatBody(1, 2, 44100, 24)), Chunk("data", {})}), "only 8- or 16-bit PCM"},
        {"surround", Riff({Chunk("fmt ", FormatBody(1, 6, 44100, 16)), Chunk("data", {})}), "only 8- or 16-bit PCM"},
        {"truncated", Riff({Chunk("fmt ", pcm16), Chunk("data", {1, 2, 3, 4}, 4000)}), "is truncated"},
    };
    for (const Case& c : cases) {
        const fs::path file = Root() / (std::string(c.name) + ".wav");
        WriteFile(file, c.content);
        std::string error;
        EXPECT_FALSE(WavReader::Open(file.string(), &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(WavReader::Open((Root() / "missing.wav").string(), &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // On Linux a folder can be opened for reading, so a successful open is not enough and the kind
    // of file has to be checked too.
    EXPECT_FALSE(WavReader::Open(Root().string(), &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// --- the WAV writer ----------------------------------------------------------

struct WriterCase {
    PcmFormat format;
    Bytes samples;
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// WriterCase. Failure messages then show the format and size of a case instead of its raw bytes.
void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.format.rate << " Hz " << c.format.bits << "-bit " << c.format.channels << " ch, " << c.samples.size()
        << " bytes";
}

class WavWriterTest : public ::testing::TestWithParam<WriterCase> {};

// The canonical 44-byte header, the samples as given, and a pad byte after
// an odd number of them that the sizes of the data chunk do not count.
TEST_P(WavWriterTest, WritesTheHeaderTheSamplesAndThePad) {
    const WriterCase& c = GetParam();
    const fs::path folder = EmptyFolder("writer");
    const fs::path file = folder / "written.wav";
    std::string error;
    auto writer = WavWriter::Create(file.string(), c.format, &error);
    ASSERT_TRUE(writer) << error;
    // In two writes, to see that they append.
    const std::size_t half = c.samples.size() / 2;
    // The halves need not be equal or whole frames: 3 bytes are split into 1 and 2, 4097 into 2048
    // and 2049. The case without samples makes two writes of length 0, which must succeed.
    ASSERT_TRUE(writer->Write(c.samples.data(), half, &error)) << error;
    ASSERT_TRUE(writer->Write(c.samples.data() + half, c.samples.size() - half, &error)) << error;
    // Counts sample bytes only, neither the header nor a pad byte.
    EXPECT_EQ(writer->DataBytes(), c.samples.size());
    // The file has its final name and its final sizes only after Commit, so it is read after this.
    ASSERT_TRUE(writer->Commit(&error)) << error;

    const auto data = static_cast<std::uint32_t>(c.samples.size());
    const auto frameBytes = static_cast<std::uint32_t>(c.format.bits / 8 * c.format.channels);
    const auto rate = static_cast<std::uint32_t>(c.format.rate);
    Bytes expected{'R', 'I', 'F', 'F'};
    // The first size is the length of the file less 8 bytes, and data & 1 is the pad. For 3 sample
    // bytes it is 36 + 3 + 1 = 40, the data size stays 3 and the file has 48 bytes.
    for (const Bytes& part :
         {Le(36 + data + (data & 1), 4), Bytes{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, Le(16, 4), Le(1, 2),
          Le(static_cast<std::uint32_t>(c.format.channels), 2), Le(rate, 4), Le(rate * frameBytes, 4),
          Le(frameBytes, 2), Le(static_cast<std::uint32_t>(c.format.bits), 2), Bytes{'d', 'a', 't', 'a'}, Le(data, 4),
          c.samples, Bytes(data & 1, 0)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_TRUE(ReadFile(file) == expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a temporary file is left";
}

// The lengths 3 and 4097 are odd and need the pad byte; the case without samples must give a
// header of 44 bytes and nothing more.
INSTANTIATE_TEST_SUITE_P(Formats, WavWriterTest,
                         ::testing::Values(WriterCase{{8000, 8, 1}, {0x00, 0x80, 0xFF}},
                                           WriterCase{{11025, 8, 2}, {0x01, 0x02, 0x03, 0x04}},
                                           WriterCase{{44100, 16, 2}, {0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12, 0xCD, 0xAB}},
                                           WriterCase{{22050, 16, 1}, {}},
                                           WriterCase{{48000, 8, 1}, Bytes(4097, 0x80)}));

// An existing file is replaced by a committed recording only; one that is
// given up, or that cannot be put in place, leaves no temporary file behind.
TEST(WavWriter, ReplacesAFileOnlyWhenCommitted) {
    const PcmFormat format{8000, 8, 1};
    const Bytes samples{1, 2, 3, 4};
    const fs::path root = EmptyFolder("replace");
    const fs::path file = root / "kept.wav";
    const Bytes old{'o', 'l', 'd'};
    WriteFile(file, old);
    std::string error;
    {
        // The writer goes out of scope at the end of this block without a Commit. Its destructor
        // has to drop the recording and leave the old file untouched.
        auto writer = WavWriter::Create(file.string(), format, &error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->Write(samples.data(), samples.size(), &error)) << error;
    }
    EXPECT_TRUE(ReadFile(file) == old);

    const fs::path folder = root / "folder.wav";
    fs::create_directory(folder);
    {
        // A file cannot take the place of a folder, yet Create and Write succeed because they do
        // not touch the target. The error appears in Commit, which must then leave the folder as
        // it was.
        auto writer = WavWriter::Create(folder.string(), format, &error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->Write(samples.data(), samples.size(), &error)) << error;
        EXPECT_FALSE(writer->Commit(&error));
        EXPECT_NE(error.find("cannot replace " + folder.string()), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    // Together with the check for an empty folder this covers both places where a temporary file
    // could remain, beside the target and inside it. The names are sorted because a directory
    // iterator has no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.wav", "kept.wav"}));

    auto writer = WavWriter::Create(file.string(), format, &error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->Write(samples.data(), samples.size(), &error)) << error;
    ASSERT_TRUE(writer->Commit(&error)) << error;
    // The third writer commits to the name that the first one gave up. Four sample bytes need no
    // pad, so the file has 48 bytes in place of the old 3.
    EXPECT_EQ(ReadFile(file).size(), 44 + samples.size());
}

// --- recordings --------------------------------------------------------------

struct FormatCase {
    int rate;
    int bits;
    int channels;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.rate << " Hz " << c.bits << "-bit " << c.channels << " ch";
}

class RecordFileTest : public ::testing::TestWithParam<FormatCase> {};

// A file made by sox, played through a driver of its own format, comes back
// sample for sample.
TEST_P(RecordFileTest, RecordsThePlayedFileInTheDriversFormat) {
    RequireSox();
    const FormatCase& c = GetParam();
    const fs::path in = Root() / "in.wav";
    const fs::path out = Root() / "out.wav";
    // With two channels sox puts the sweep on the first and the 440 Hz tone on the second, so
    // swapped or mixed channels would not compare equal.
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", std::to_string(c.rate), "-b", std::to_string(c.bits), "-c",
                          std::to_string(c.channels), in.string(), "synth", "0.75", "sine", "300-3000", "sine", "440"})
                  .status,
              0);
    // The period is in frames and the buffer in bytes, so 3000 bytes are 3000 frames of 8-bit mono
    // but 750 of 16-bit stereo. The length need not fill the last period: 0.75 s at 44100 Hz is
    // 33075 frames, 66 periods and 75 frames over, and that rest must be neither cut off nor
    // filled up.
    const RunResult r = RunProgram(
        {SOUNDTAP_RECORD_PATH, "--quiet", "--period", "500", "--buffer", "3000", "--input", in.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The command line names no rate, width or channel count, so these must have come from the
    // input file.
    EXPECT_EQ(SoxInfo(out, "-r"), std::to_string(c.rate));
    EXPECT_EQ(SoxInfo(out, "-b"), std::to_string(c.bits));
    EXPECT_EQ(SoxInfo(out, "-c"), std::to_string(c.channels));
    const Bytes played = SoxSamples(in);
    // Without this check, two empty results would compare equal and the test would pass with
    // nothing recorded.
    ASSERT_FALSE(played.empty());
    EXPECT_TRUE(SoxSamples(out) == played);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordFileTest,
                         ::testing::Values(FormatCase{8000, 8, 1}, FormatCase{22050, 16, 2}, FormatCase{44100, 16, 1},
                                           FormatCase{11025, 8, 2}));

// A 16-bit file on an 8-bit driver: the capture holds the top byte of every
// sample, as unsigned.
TEST(RecordFile, ConvertsToAnEightBitDriver) {
    RequireSox();
    const fs::path in = Root() / "in.wav";
    const fs::path out = Root() / "out.wav";
    ASSERT_EQ(
        RunProgram({"sox", "-n", "-r", "16000", "-b", "16", "-c", "2", in.string(), "synth", "0.3", "sine", "500"})
            .status,
        0);
    const RunResult r =
        RunProgram({SOUNDTAP_RECORD_PATH, "--quiet", "--bits", "8", "--input", in.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SoxInfo(out, "-b"), "8");
    const Bytes wide = SoxSamples(in);
    Bytes expected;
    // The high byte of each sample is at i + 1. It is read as signed and moved up by 128: the
    // sample 0x1234 gives 18 + 128 = 146, and -1 gives -1 + 128 = 127. The low byte is dropped
    // without rounding.
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2)
        expected.push_back(static_cast<unsigned char>(static_cast<std::int8_t>(wide[i + 1]) + 128));
    EXPECT_TRUE(SoxSamples(out) == expected);
}

struct SignalCase {
    const char* signal;
    int rate;
    int bits;
    int channels;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.signal << " " << c.rate << " Hz " << c.bits << "-bit " << c.channels << " ch";
}

class RecordSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(RecordSignalTest, RecordsTheGeneratedSignal) {
    RequireSox();
    const SignalCase& c = GetParam();
    const fs::path out = Root() / "signal.wav";
    // Runs without --quiet, unlike the other recordings here, because the summary on standard
    // output and the progress on standard error are checked below.
    const RunResult r = RunProgram({SOUNDTAP_RECORD_PATH, "--signal", c.signal, "--freq", "697", "--amplitude", "0.8",
                                    "--seconds", "0.4", "--rate", std::to_string(c.rate), "--bits",
                                    std::to_string(c.bits), "--channels", std::to_string(c.channels), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("recorded 0.400 s"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("(100%)"), std::string::npos) << "no progress shown: " << r.err;
    EXPECT_EQ(SoxInfo(out, "-r"), std::to_string(c.rate));
    EXPECT_EQ(SoxInfo(out, "-b"), std::to_string(c.bits));
    EXPECT_EQ(SoxInfo(out, "-c"), std::to_string(c.channels));

    // 0.4 s in whole numbers, without a rounded product: 44100 * 2 / 5 = 17640. The division
    // leaves no remainder for any of the rates used.
    const auto frames = static_cast<std::size_t>(c.rate * 2 / 5);
    // The expected samples come from a generator run here with the values of the command line, so
    // the test shows that they arrive unchanged, not that the wave is right. For "noise" the
    // sequence must be the same in both processes, so it may not depend on the time or another
    // varying seed.
    SignalGenerator signal(*ParseSignalKind(c.signal), 697, 0.8, c.rate, c.channels, frames);
    // Read counts frames, while the buffer counts samples, so it needs room for one sample per
    // channel in each frame.
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(c.channels));
    ASSERT_EQ(signal.Read(samples.data(), frames), frames);
    Bytes expected;
    // For the sample -1000, which is 0xFC18, the 16-bit file holds 18 FC. The 8-bit file holds
    // (-1000 >> 8) + 128 = -4 + 128 = 124, the same rule as in ConvertsToAnEightBitDriver.
    for (std::int16_t s : samples) {
        if (c.bits == 16) {
            expected.push_back(static_cast<unsigned char>(s & 0xFF));
            expected.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
        } else {
            expected.push_back(static_cast<unsigned char>((s >> 8) + 128));
        }
    }
    EXPECT_TRUE(SoxSamples(out) == expected);
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordSignalTest,
                         ::testing::Values(SignalCase{"sine", 44100, 16, 2}, SignalCase{"square", 8000, 8, 1},
                                           SignalCase{"noise", 22050, 16, 1}, SignalCase{"sine", 11025, 8, 2}));

TEST(RecordFile, FailsClearlyAndLeavesNoFileBehind) {
    const fs::path out = Root() / "never.wav";
    const fs::path text = Root() / "text.wav";
    // Serves twice: as an input that is no WAV file and as a filter that cannot be loaded as a
    // library.
    WriteFile(text, {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', ' ', 'f', 'i', 'l', 'e'});
    const fs::path mono8k = Root() / "mono8k.wav";
    // A valid file of 100 silent frames, so that the case with --rate 44100 fails for the
    // differing rate and not for a damaged input.
    WriteFile(mono8k, Riff({Chunk("fmt ", FormatBody(1, 1, 8000, 16)), Chunk("data", Bytes(200, 0))}));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Values that contradict each other or the input count as usage errors, even where the input
    // must be read first to notice it. The value 3 for --buffer is refused because of the frame
    // size: frames have 1, 2 or 4 bytes, so the default format here must be 16-bit stereo. Missing
    // parent folders are not created.
    const Case cases[] = {
        {{"--bits", "24", out.string()}, kExitUsage, "--bits must be 8 or 16"},
        {{"--input", (Root() / "absent.wav").string(), out.string()}, kExitFailed, "cannot open"},
        {{"--input", text.string(), out.string()}, kExitFailed, "is not a WAV file"},
        {{"--input", mono8k.string(), "--rate", "44100", out.string()}, kExitUsage, "does not resample"},
        {{"--filter", text.string(), out.string()}, kExitFailed, "cannot load"},
        {{"--buffer", "3", out.string()}, kExitUsage, "--buffer must hold at least one frame"},
        {{"--seconds", "1", (Root() / "no" / "such" / "dir.wav").string()}, kExitFailed, "cannot create"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{SOUNDTAP_RECORD_PATH, "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunProgram(args);
        EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos)
            << "got \"" << r.err << "\", wanted \"" << c.message << "\"";
    }
    EXPECT_FALSE(fs::exists(out));
    // Looks for the name anywhere in the path, so a temporary file whose name is built from
    // never.wav would be found too.
    for (const auto& entry : fs::directory_iterator(Root()))
        EXPECT_EQ(entry.path().string().find("never.wav"), std::string::npos) << entry.path();
}

} // namespace
} // namespace soundtap::record
