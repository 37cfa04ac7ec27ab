/*
 * Translates error codes into the Windows numbers that callers expect, while leaving the message
 * text as the platform words it. errorValue picks a table by the error's category, because the
 * same number means different things in different categories. Values without an entry in the
 * tables pass through unchanged.
 */
#include "net/neterror.h"

#include <cerrno>

#include <netdb.h>

#include "net/asio.h"

namespace {
// Takes errno values, so ECONNREFUSED, 111 on Linux, becomes 10061. The mapping cannot be
// reversed, as both EPIPE and ECONNRESET give 10054.
int windowsSocketError(int posix)
{
    switch (posix) {
    case ECANCELED: return 995;        // ERROR_OPERATION_ABORTED
    case EINTR: return 10004;          // WSAEINTR
    case EBADF: return 10009;          // WSAEBADF
    case EACCES: return 10013;         // WSAEACCES
    case EFAULT: return 10014;         // WSAEFAULT
    case EINVAL: return 10022;         // WSAEINVAL
    case EMFILE: return 10024;         // WSAEMFILE
    case EWOULDBLOCK: return 10035;    // WSAEWOULDBLOCK
    case EINPROGRESS: return 10036;    // WSAEINPROGRESS
    case EALREADY: return 10037;       // WSAEALREADY
    case ENOTSOCK: return 10038;       // WSAENOTSOCK
    case EMSGSIZE: return 10040;       // WSAEMSGSIZE
    case EAFNOSUPPORT: return 10047;   // WSAEAFNOSUPPORT
    case EADDRINUSE: return 10048;     // WSAEADDRINUSE
    case EADDRNOTAVAIL: return 10049;  // WSAEADDRNOTAVAIL
    case ENETDOWN: return 10050;       // WSAENETDOWN
    case ENETUNREACH: return 10051;    // WSAENETUNREACH
    case ENETRESET: return 10052;      // WSAENETRESET
    case ECONNABORTED: return 10053;   // WSAECONNABORTED
    case ECONNRESET: return 10054;     // WSAECONNRESET
    case EPIPE: return 10054;          // a send on a reset connection
    case ENOBUFS: return 10055;        // WSAENOBUFS
    case EISCONN: return 10056;        // WSAEISCONN
    case ENOTCONN: return 10057;       // WSAENOTCONN
    case ESHUTDOWN: return 10058;      // WSAESHUTDOWN
    case ETIMEDOUT: return 10060;      // WSAETIMEDOUT
    case ECONNREFUSED: return 10061;   // WSAECONNREFUSED
    case EHOSTDOWN: return 10064;      // WSAEHOSTDOWN
    case EHOSTUNREACH: return 10065;   // WSAEHOSTUNREACH
    default: return posix;
    }
}

// Takes the h_errno values of the resolver, small numbers that would be mistaken for errno values
// in the socket table.
int windowsNetdbError(int value)
{
    switch (value) {
    case HOST_NOT_FOUND: return 11001; // WSAHOST_NOT_FOUND
    case TRY_AGAIN: return 11002;      // WSATRY_AGAIN
    case NO_RECOVERY: return 11003;    // WSANO_RECOVERY
    case NO_DATA: return 11004;        // WSANO_DATA
    default: return value;
    }
}

int windowsAddrinfoError(int value)
{
    switch (value) {
    case EAI_SERVICE: return 10109;    // WSATYPE_NOT_FOUND
    case EAI_SOCKTYPE: return 10044;   // WSAESOCKTNOSUPPORT
    default: return value;
    }
}
} // namespace

namespace net {

// Success is 0 in whatever category. The category must be checked before the value: 2 is TRY_AGAIN
// on Linux in the netdb category and becomes 11002, but it is end of file in asio's misc category
// and stays 2.
int errorValue(const std::error_code& error)
{
    if (!error)
        return 0;
    const auto& category = error.category();
    // The generic category also carries errno values, so codes made from std::errc share the
    // socket table.
    if (category == asio::error::get_system_category() || category == std::generic_category())
        return windowsSocketError(error.value());
    if (category == asio::error::get_netdb_category())
        return windowsNetdbError(error.value());
    if (category == asio::error::get_addrinfo_category())
        return windowsAddrinfoError(error.value());
    return error.value();
}

// The text comes from the error's own category, so it does not mention the translated number.
std::string errorMessage(const std::error_code& error)
{
    return error.message();
}

} // namespace net
