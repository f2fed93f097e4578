// The C API of the device library over CRadarLink. Handles are numbers, never addresses: a
// destroyed or made-up handle finds no device and gets a failure result instead of touching freed
// memory, and a call that is still running keeps its device alive until it returns.
#include "device/RadarDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "RadarLink.h"
#include "common/Containers.h"
#include "common/SerialPorts.h"
#include "device/RadarProtocol.h"

using zelk::device::CommandResult;
using zelk::device::CRadarLink;

namespace {

// A suggested buffer size for callers; ReadData itself takes other positive sizes too.
constexpr int kReadBlockSize = 4096;

// The mutex guards the map and the counter, and is held just to look up, add or remove an entry,
// not while a line is in use. A slow command on one device therefore does not hold up calls on
// another. Ids start at 1, so a valid handle is not null, and the counter only moves forward, so
// an old handle does not come to mean a newer device.
struct Registry {
    std::mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<CRadarLink>> devices;
    std::uintptr_t nextId = 1;
};

// The function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
Registry& Devices() {
    static Registry registry;
    return registry;
}

// Hands out a copy of the shared pointer. If another thread destroys the handle meanwhile, the map
// loses its entry but the object lives until the copy goes.
std::shared_ptr<CRadarLink> Find(ZELK_HANDLE h) {
    if (h == nullptr) {
        return nullptr;
    }
    Registry& registry = Devices();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.devices.find(reinterpret_cast<std::uintptr_t>(h));
    return it == registry.devices.end() ? nullptr : it->second;
}

// The device path the port list showed as COM<portNum>. A number the list has not shown yet
// (nobody refreshed it) gets one fresh enumeration.
std::string PathForPort(int portNum) {
    std::string path = SerialPortPathForNumber(portNum);
    if (path.empty()) {
        // The list is filled only to be freed again; what counts is the second lookup. If that is
        // empty as well, OpenByPortNum reports ENOENT.
        CPtrListCtrl names;
        EnumSerialPortNameW(&names);
        FreeSerialPortNameA(&names);
        path = SerialPortPathForNumber(portNum);
    }
    return path;
}

// Calls without a time-out of their own use the open's reply time-out and try twice: each of
// them can be repeated without harm.
int DefaultCommand(ZELK_HANDLE h, std::uint16_t command) {
    const auto link = Find(h);
    // With a reply time-out of 150 ms, a silent module costs about 300 ms once the line is free:
    // two attempts, the second only after the first timed out.
    return link && link->Command(command, {}, link->ReplyTimeoutMs(), 2).Accepted() ? 1 : 0;
}

} // namespace

ZELK_HANDLE ZELK_Interface_RadarDevice_Serial_Create() {
    Registry& registry = Devices();
    std::lock_guard lock(registry.mutex);
    const std::uintptr_t id = registry.nextId++;
    registry.devices.emplace(id, std::make_shared<CRadarLink>());
    return reinterpret_cast<ZELK_HANDLE>(id);
}

int ZELK_Interface_RadarDevice_Serial_OpenByPortNum(ZELK_HANDLE h, int portNum, int baudRate, int parity,
                                                    int stopBits, int /*flushInput*/, int timeoutMs) {
    const auto link = Find(h);
    if (!link) {
        return 0;
    }
    // Zero and negative numbers skip the lookup and its enumeration and fail as an unknown port.
    const std::string path = portNum > 0 ? PathForPort(portNum) : std::string();
    if (path.empty()) {
        // A port opened earlier is closed here too, as in a failed CRadarLink::Open, so a failed
        // open on a valid handle leaves nothing open.
        link->Close();
        link->SetOpenFailure(ENOENT, "there is no serial port COM" + std::to_string(portNum));
        return 0;
    }
    // OpenByPath looks the handle up again, so a handle destroyed since the check above makes it
    // return 0, although this call still holds the link.
    return ZELK_Interface_RadarDevice_Serial_OpenByPath(h, path.c_str(), baudRate, parity, stopBits, 1,
                                                        timeoutMs);
}

int ZELK_Interface_RadarDevice_Serial_OpenByPath(ZELK_HANDLE h, const char* path, int baudRate, int parity,
                                                 int stopBits, int /*flushInput*/, int timeoutMs) {
    const auto link = Find(h);
    if (!link) {
        return 0;
    }
    if (path == nullptr || path[0] == '\0') {
        link->Close();
        link->SetOpenFailure(ENOENT, "no port named");
        return 0;
    }
    zelk::serial::LineSettings settings;
    settings.baudRate = baudRate;
    settings.parity = parity;
    settings.stopBits = stopBits;
    // timeoutMs does not limit the open here. The link keeps it, raised to at least 1, as the
    // reply time-out of later calls that take none.
    return link->Open(path, settings, timeoutMs) ? 1 : 0;
}

int ZELK_Interface_RadarDevice_Serial_SetBaudRate(ZELK_HANDLE h, int baudRate) {
    const auto link = Find(h);
    return link && baudRate > 0 && link->SetBaudRate(baudRate) ? 1 : 0;
}

int ZELK_Interface_RadarDevice_IsConnected(ZELK_HANDLE h) {
    const auto link = Find(h);
    return link && link->IsConnected() ? 1 : 0;
}

// Closing a port that is already closed also returns 1; only an unknown handle gives 0.
int ZELK_Interface_RadarDevice_Serial_Close(ZELK_HANDLE h) {
    const auto link = Find(h);
    if (!link) {
        return 0;
    }
    link->Close();
    return 1;
}

void ZELK_Interface_RadarDevice_Serial_Destroy(ZELK_HANDLE h) {
    std::shared_ptr<CRadarLink> link;
    {
        Registry& registry = Devices();
        std::lock_guard lock(registry.mutex);
        const auto it = registry.devices.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == registry.devices.end()) {
            return;
        }
        // The entry leaves the map under the registry lock, but Close runs after the lock is
        // released, because it waits for whoever is using the line. Calls still running hold their
        // own copy of the pointer and find the port closed afterwards.
        link = std::move(it->second);
        registry.devices.erase(it);
    }
    link->Close();
}

int ZELK_Interface_RadarDevice_GetVersion(ZELK_HANDLE h, CBaseStringA* version) {
    const auto link = Find(h);
    if (!link || version == nullptr) {
        return 0;
    }
    const CommandResult reply = link->Command(zelk::proto::CmdReadVersion, {}, link->ReplyTimeoutMs(), 2);
    // An accepted reply holds at least the two bytes of the status word, so the subtraction cannot
    // wrap below zero. A payload of 66 bytes leaves 64 characters and passes; 67 bytes are
    // refused.
    if (!reply.Accepted() || reply.ack.payload.size() - 2 > zelk::proto::kMaxVersionLength) {
        return 0;
    }
    std::string text(reply.ack.payload.begin() + 2, reply.ack.payload.end());
    // The label shows this text: keep it to printable ASCII.
    for (char& c : text) {
        // The cast keeps the test independent of whether char is signed. Each rejected byte
        // becomes one '?', so the length stays the same, and a zero byte cannot cut the text
        // short.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            c = '?';
        }
    }
    version->Set(text.c_str(), int(text.size()));
    return 1;
}

int ZELK_Interface_RadarDevice_StartCmdMode(ZELK_HANDLE h, int retries, int timeoutMs) {
    const auto link = Find(h);
    if (!link) {
        return 0;
    }
    std::vector<std::uint8_t> payload;
    zelk::proto::PutU16(payload, zelk::proto::kProtocolRevision);
    // retries counts the repeats after the first try: 2 retries of 150 ms make three attempts and
    // about 450 ms against a silent module. A negative count means one attempt.
    return link->Command(zelk::proto::CmdEnterCommandMode, payload, timeoutMs, 1 + std::max(retries, 0))
                   .Accepted()
               ? 1
               : 0;
}

// A result of 1 does not prove the port still works, since Clean also returns true when the line
// is lost on the way. 0 means an unknown handle, a closed port or a clean-up broken off by Close
// or Open.
int ZELK_Interface_RadarDevice_Protocol_CleanData(ZELK_HANDLE h, int ms) {
    const auto link = Find(h);
    return link && link->Clean(ms) ? 1 : 0;
}

int ZELK_Interface_RadarDevice_StopCmdMode(ZELK_HANDLE h) {
    return DefaultCommand(h, zelk::proto::CmdLeaveCommandMode);
}

int ZELK_Interface_RadarDevice_Start(ZELK_HANDLE h) {
    return DefaultCommand(h, zelk::proto::CmdStartReport);
}

int ZELK_Interface_RadarDevice_Stop(ZELK_HANDLE h) {
    return DefaultCommand(h, zelk::proto::CmdStopReport);
}

int ZELK_Interface_RadarDevice_GetReadBlockBufferSize(ZELK_HANDLE h) {
    return Find(h) ? kReadBlockSize : 0;
}

// A positive result is the number of bytes stored. 0 means the time ran out or the line is lost,
// which IsConnected tells apart; -1 means a bad handle or argument, a closed port, or a wait ended
// by a cancel or a close.
int ZELK_Interface_RadarDevice_ReadData(ZELK_HANDLE h, std::uint8_t* buffer, int size, int timeoutMs,
                                        int /*flags*/) {
    const auto link = Find(h);
    if (!link) {
        // Wait anyway: a reader loop around this call must not spin on a bad handle.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
        return -1;
    }
    return link->Read(buffer, size, timeoutMs);
}

// The cancel is remembered: with no read waiting, the next ReadData on an open or closed port
// returns -1 at once.
int ZELK_Interface_RadarDevice_CancelRead(ZELK_HANDLE h) {
    const auto link = Find(h);
    if (!link) {
        return 0;
    }
    link->CancelRead();
    return 1;
}

int ZELK_Interface_RadarDevice_GetLostErrno(ZELK_HANDLE h) {
    const auto link = Find(h);
    return link ? link->LostErrno() : 0;
}

int ZELK_Interface_RadarDevice_GetLostReason(ZELK_HANDLE h) {
    const auto link = Find(h);
    return int(link ? link->LostReason() : LinkReason::None);
}

const char* ZELK_Interface_RadarDevice_GetLostReasonText(ZELK_HANDLE h) {
    const auto link = Find(h);
    return link ? link->LostReasonText() : "";
}

std::uint16_t ZELK_Interface_RadarDevice_Protocol_SendCommand(ZELK_HANDLE h, std::uint16_t command,
                                                              const void* data, int dataLength,
                                                              ZELK_ReplyCallback callback, void* context,
                                                              int timeoutMs) {
    const auto link = Find(h);
    if (!link) {
        return ZELK_SEND_NOT_CONNECTED;
    }
    // Word 0x0100 already has the acknowledgement bit set, so its answer could not be told from
    // the command itself. The payload limit is 1022 bytes, and null data is accepted only with
    // length 0.
    if (command >= zelk::proto::kFirstInvalidCommand || dataLength < 0 ||
        std::size_t(dataLength) > zelk::proto::kMaxPayload || (dataLength > 0 && data == nullptr)) {
        link->SetLastCommandResult(ZELK_SEND_BAD_ARGUMENT);
        return ZELK_SEND_BAD_ARGUMENT;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // One attempt only, so a lost acknowledgement does not make the module run the command twice.
    const CommandResult reply =
        link->Command(command, std::span(bytes, std::size_t(dataLength)), timeoutMs, 1);
    // Any acknowledgement with a status word goes to the callback, a refusal as well.
    if (callback == nullptr || reply.ack.payload.size() < 2) {
        return reply.result;
    }
    // The callback runs on the calling thread after the line has been released, so it may send
    // further commands. The data pointer is valid only until it returns, and its return value
    // replaces the status word as this function's result; GetLastCommandResult is not changed by
    // it.
    return callback(1, reply.ack.payload.data(), int(reply.ack.payload.size()), context);
}

int ZELK_Interface_RadarDevice_Protocol_SetParameter(ZELK_HANDLE h, std::uint16_t command, int count,
                                                     const std::uint16_t* ids, const std::uint32_t* values,
                                                     int timeoutMs) {
    const auto link = Find(h);
    if (!link) {
        return 0;
    }
    // Two bytes for the count and six for each item, a 16-bit id and a 32-bit value: (1022 - 2) /
    // 6 gives 170 items, which fill the payload exactly.
    constexpr int kMaxItems = int((zelk::proto::kMaxPayload - 2) / 6);
    if (command >= zelk::proto::kFirstInvalidCommand || count <= 0 || count > kMaxItems || ids == nullptr ||
        values == nullptr) {
        link->SetLastCommandResult(ZELK_SEND_BAD_ARGUMENT);
        return 0;
    }
    const auto payload = zelk::proto::EncodeGroupPayload(std::span(ids, std::size_t(count)),
                                                         std::span(values, std::size_t(count)));
    return link->Command(command, payload, timeoutMs, 1).Accepted() ? 1 : 0;
}

std::uint16_t ZELK_Interface_RadarDevice_GetLastCommandResult(ZELK_HANDLE h) {
    const auto link = Find(h);
    return link ? link->LastCommandResult() : ZELK_SEND_NOT_CONNECTED;
}

int ZELK_Interface_RadarDevice_GetLastOpenErrno(ZELK_HANDLE h) {
    const auto link = Find(h);
    // EBADF stands for the bad handle here; no open was tried.
    return link ? link->LastOpenErrno() : EBADF;
}

const char* ZELK_Interface_RadarDevice_GetLastOpenErrorText(ZELK_HANDLE h) {
    const auto link = Find(h);
    return link ? link->LastOpenErrorText() : "invalid device handle";
}
