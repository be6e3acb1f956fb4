// The internet library "wininet": the texts of the internet error numbers
// and the record of the server's last response.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "qelplat/lasterror.h"
#include "qelplat/message.h"
#include "resource_internal.h"

namespace win {
namespace {

constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;

const detail::MessageEntry kInternetMessages[] = {
    {12001u, "No more Internet handles can be allocated\r\n"},
    {12002u, "The operation timed out\r\n"},
    {12003u, "The server returned extended information\r\n"},
    {12004u, "An internal error occurred in the Microsoft Internet extensions\r\n"},
    {12005u, "The URL is invalid\r\n"},
    {12006u, "The URL does not use a recognized protocol\r\n"},
    {12007u, "The server name or address could not be resolved\r\n"},
    {12008u, "A protocol with the required capabilities was not found\r\n"},
    {12009u, "The option is invalid\r\n"},
    {12010u, "The length is incorrect for the option type\r\n"},
    {12011u, "The option value cannot be set\r\n"},
    {12012u, "Microsoft Internet Extension support has been shut down\r\n"},
    {12013u, "The user name was not allowed\r\n"},
    {12014u, "The password was not allowed\r\n"},
    {12015u, "The login request was denied\r\n"},
    {12016u, "The requested operation is invalid\r\n"},
    {12017u, "The operation has been canceled\r\n"},
    {12018u, "The supplied handle is the wrong type for the requested operation\r\n"},
    {12019u, "The handle is in the wrong state for the requested operation\r\n"},
    {12020u, "The request cannot be made on a Proxy session\r\n"},
    {12021u, "The registry value could not be found\r\n"},
    {12022u, "The registry parameter is incorrect\r\n"},
    {12023u, "Direct Internet access is not available\r\n"},
    {12024u, "No context value was supplied\r\n"},
    {12025u, "Asynchronous requests cannot be made without a status callback\r\n"},
    {12026u, "An asynchronous request is pending\r\n"},
    {12027u, "The format of the request is invalid\r\n"},
    {12028u, "The requested item could not be located\r\n"},
    {12029u, "A connection with the server could not be established\r\n"},
    {12030u, "The connection with the server was terminated abnormally\r\n"},
    {12031u, "The connection with the server was reset\r\n"},
    {12032u, "The action must be retried\r\n"},
    {12033u, "The proxy request is invalid\r\n"},
    {12034u, "User interaction is required to complete the operation\r\n"},
    {12036u, "The handle already exists\r\n"},
    {12037u, "The date in the certificate is invalid or has expired\r\n"},
    {12038u, "The host name in the certificate is invalid or does not match\r\n"},
    {12039u, "A redirect request will change a non-secure to a secure connection\r\n"},
    {12040u, "A redirect request will change a secure to a non-secure connection\r\n"},
    {12041u, "Mixed secure and non-secure connections\r\n"},
    {12042u, "Changing to non-secure post\r\n"},
    {12043u, "Data is being posted on a non-secure connection\r\n"},
    {12044u, "A certificate is required to complete client authentication\r\n"},
    {12045u, "The certificate authority is invalid or incorrect\r\n"},
    {12046u, "Client authentication has not been correctly installed\r\n"},
    {12047u, "An error has occurred in a Wininet asynchronous thread. You may need to restart\r\n"},
    {12048u, "The protocol scheme has changed during a redirect operation\r\n"},
    {12049u, "There are operations awaiting retry\r\n"},
    {12050u, "The operation must be retried\r\n"},
    {12051u, "There are no new cache containers\r\n"},
    {12052u, "A security zone check indicates the operation must be retried\r\n"},
    {12054u, "The requested resource requires Fortezza authentication\r\n"},
    {12055u, "The SSL certificate contains errors.\r\n"},
    {12057u, "The revocation status of the certificate could not be checked\r\n"},
    {12110u, "There is already an FTP request in progress on this session\r\n"},
    {12111u, "The FTP session was terminated\r\n"},
    {12112u, "FTP Passive mode is not available\r\n"},
    {12130u, "A gopher protocol error occurred\r\n"},
    {12131u, "The locator must be for a file\r\n"},
    {12132u, "An error was detected while parsing the data\r\n"},
    {12133u, "There is no more data\r\n"},
    {12134u, "The locator is invalid\r\n"},
    {12135u, "The locator type is incorrect for this operation\r\n"},
    {12136u, "The request must be for a gopher server\r\n"},
    {12137u, "The requested attribute was not found\r\n"},
    {12138u, "The locator type is not recognized\r\n"},
    {12150u, "The requested header was not found\r\n"},
    {12151u, "The server does not support the requested protocol level\r\n"},
    {12152u, "The server returned an invalid or unrecognized response\r\n"},
    {12153u, "The supplied HTTP header is invalid\r\n"},
    {12154u, "The request for a HTTP header is invalid\r\n"},
    {12155u, "The HTTP header already exists\r\n"},
    {12156u, "The HTTP redirect request failed\r\n"},
    {12157u, "An error occurred in the secure channel support\r\n"},
    {12158u, "The file could not be written to the cache\r\n"},
    {12159u, "The TCP/IP protocol is not installed properly\r\n"},
    {12160u, "The HTTP request was not redirected\r\n"},
    {12161u, "A cookie from the server must be confirmed by the user\r\n"},
    {12162u, "A cookie from the server has been declined acceptance\r\n"},
    {12163u, "The computer is disconnected from the network\r\n"},
    {12164u, "The server is unreachable\r\n"},
    {12165u, "The proxy server is unreachable\r\n"},
    {12166u, "The proxy auto-configuration script is in error\r\n"},
    {12167u, "Could not download the proxy auto-configuration script file\r\n"},
    {12168u, "The HTTP redirect request must be confirmed by the user\r\n"},
    {12169u, "The supplied certificate is invalid\r\n"},
    {12170u, "The supplied certificate has been revoked\r\n"},
    {12171u,
     "The dial-up failed because file sharing was turned on and a failure was requested if security check was "
     "needed\r\n"},
    {12172u, "The Internet functions have not been initialized\r\n"},
};

// The initial state, error 0 with an empty text, is what a thread reads before anything has been
// recorded on it.
struct LastResponse {
    DWORD error = 0;
    std::string text;
};
// One record per thread: a response recorded on one thread is not visible to a reader on another.
thread_local LastResponse t_lastResponse;
// Unlike the record, the mode is shared by all threads, hence the atomic.
std::atomic<testing::LastResponseMode> g_mode{testing::LastResponseMode::Normal};

// Builds the table on first use and hands out the same one afterwards. FindMessage searches by
// halves, so the entries are sorted here and the order of the list above does not affect lookups.
const detail::MessageTable& InternetMessages() {
    static const std::vector<detail::MessageEntry> sorted = [] {
        std::vector<detail::MessageEntry> v(std::begin(kInternetMessages), std::end(kInternetMessages));
        std::sort(v.begin(), v.end(),
                  [](const detail::MessageEntry& a, const detail::MessageEntry& b) { return a.id < b.id; });
        return v;
    }();
    // Points into the storage of the sorted vector, so it must be initialised after it, and the
    // vector must not change once built.
    static const detail::MessageTable table{sorted.data(), sorted.size()};
    return table;
}

BOOL ExportedLastResponseInfo(DWORD* error, char* buffer, DWORD* length) {
    switch (g_mode.load()) {
        case testing::LastResponseMode::Fail:
            SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
            return FALSE;
        case testing::LastResponseMode::Throw:
            throw std::runtime_error("InternetGetLastResponseInfoA");
        default:
            return InternetGetLastResponseInfoA(error, buffer, length);
    }
}

} // namespace

// Reports the calling thread's record without clearing it, so a caller can ask for the size first
// and fetch the text with a second call.
BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* length) {
    // A null buffer is not an error here, because it serves as the question for the needed size.
    if (!error || !length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LastResponse& last = t_lastResponse;
    *error = last.error;
    // Length without the terminator; the comparison and the size reported on failure add one for
    // it.
    DWORD needed = static_cast<DWORD>(last.text.size());
    // On input the length is the capacity; on failure it becomes the size needed with terminator,
    // on success the text length without it. With the text "220 ok", a capacity of 6 fails and
    // reports 7, and a capacity of 7 succeeds and reports 6. An empty text still needs one byte.
    // The error number has already been stored by then, so the caller gets it even when the text
    // does not fit.
    if (!buffer || *length < needed + 1) {
        *length = needed + 1;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The extra byte copies the terminator that c_str() guarantees.
    std::memcpy(buffer, last.text.c_str(), last.text.size() + 1);
    *length = needed;
    return TRUE;
}

// Replaces the record of the calling thread only, so it has to run on the thread that will read
// it. The text is copied and the caller keeps its own.
void SetInternetLastResponseInfo(DWORD error, const char* text) {
    t_lastResponse.error = error;
    // A std::string must not be assigned a null pointer, so null is turned into an empty text.
    t_lastResponse.text = text ? text : "";
}

namespace testing {
// Takes effect for all threads at their next lookup or call, and stays until it is set again.
void SetInternetLastResponseMode(LastResponseMode mode) { g_mode.store(mode); }
} // namespace testing

namespace detail {

const SystemLibrary& InternetLibrary() {
    static const SystemLibrary library{"wininet", InternetMessages(), [](const char* name) -> FARPROC {
                                           if (g_mode.load() == testing::LastResponseMode::Missing) return nullptr;
                                           if (std::strcmp(name, "InternetGetLastResponseInfoA") == 0)
                                               return reinterpret_cast<FARPROC>(&ExportedLastResponseInfo);
                                           return nullptr;
                                       }};
    return library;
}

} // namespace detail
} // namespace win
