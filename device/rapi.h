// The Windows CE Remote API, bound at run time: the program starts and works
// without the library, and only the upload fails. The library is SynCE's
// (libsynce.so.0, or librapi.so.2 in older versions); QUENFIT_RAPI_LIBRARY
// names another (a file name or a path), read again on every load attempt.
// Where SynCE spells a name its own way (CeRapiFreeBuffer, CeRapiGetError),
// that name is bound too.
//
// The declarations follow SynCE's binary interface: strings are UTF-16,
// handles, BOOL and DWORD are 32-bit unsigned and HRESULT is 32-bit signed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Event.h"

namespace rapi {

using CeHandle = std::uint32_t;
using CeBool = std::uint32_t;
using CeChar = char16_t;
inline constexpr CeHandle kInvalidCeHandle = 0xFFFFFFFFu;
inline constexpr CeHandle kCeCreateFileFail = 0xFFFF;
using HResult = std::int32_t;
using Dword = std::uint32_t;

// The connection record of CeRapiInitEx: size, event, result code (12 bytes
// where handles are 32 bits wide).
struct TRapiInit {
  Dword cbSize;
  plat::EventHandle heRapiInit;
  HResult hrRapiInit;
};
static_assert(sizeof(TRapiInit) == 12, "the library expects three 32-bit fields");

// The entry points bound, in binding order.
inline constexpr int kRapiEntryCount = 63;
extern const char* const kRapiEntryNames[kRapiEntryCount];

// Loads the library on first use and binds every entry point it has; true
// when it is bound. A loaded library stays loaded; a failed load binds nothing
// and the next call tries again.
bool BindRapi();

// The forwarders: each binds first and gives its fail value when the library
// or the entry point is missing. When the library has CeRapiInit but no
// CeRapiInitEx (SynCE, whose connection belongs to the thread that made it),
// each connection runs on a thread of its own: CeRapiInitEx starts it there
// and returns at once, the record's event is signalled and its result code set
// when CeRapiInit ends, the other forwarders run their calls on that thread,
// and CeRapiUninit ends it (a connection still being made is abandoned and
// ended on its thread should it succeed late). A new CeRapiInitEx ends the
// connection before it.
HResult CeRapiInitEx(TRapiInit* init);  // fail: FFFF
HResult CeRapiUninit();                 // fail: FFFF
CeHandle CeCreateFile(const CeChar* fileName, Dword desiredAccess, Dword shareMode, void* securityAttributes,
                      Dword creationDisposition, Dword flagsAndAttributes, CeHandle templateFile);  // fail: FFFF
CeBool CeWriteFile(CeHandle file, const void* buffer, Dword bytesToWrite, Dword* bytesWritten,
                   void* overlapped);   // fail: 0
CeBool CeCloseHandle(CeHandle object);  // fail: 0
CeBool CeCreateProcess(const CeChar* applicationName, const CeChar* commandLine, void* processAttributes,
                       void* threadAttributes, CeBool inheritHandles, Dword creationFlags, void* environment,
                       CeChar* currentDirectory, void* startupInfo, void* processInformation);  // fail: 0

inline constexpr HResult kRapiFailValue = 0xFFFF;

// Beyond the six: the device's error code of the calling connection's last
// call (0 without the library or the name), and deleting a file on the device
// (what a cancelled upload leaves; fail: 0).
Dword CeGetLastError();
CeBool CeDeleteFile(const CeChar* fileName);

// Lets the current connection go without waiting for it, for a device that
// stopped answering: the call it runs is left to end on the connection's
// thread, which then ends the connection there and leaves. The forwarders
// reach no connection afterwards (such a library answers "not connected").
// With CeRapiInitEx the library's connection is not held by a thread, and
// CeRapiUninit is called here.
void AbandonConnection();

// Why the last load attempt failed: each name tried with the loader's error,
// "; " between them. Empty once a library is bound.
std::string RapiLoadError();

// The names the next load attempt tries, in order.
std::vector<std::string> RapiLibraryCandidates();

// For tests: whether the entry point of kRapiEntryNames[index] is bound.
bool RapiEntryBound(int index);
// For tests: ends the connection, waits for every connection's thread to
// leave, then unloads the library, so the next call loads again (a missing
// library, then another).
void UnbindRapiForTests();

}  // namespace rapi
