// The module's line (CRadarLine over CRadarLink) and the C API of the device library over it.
// Handles are numbers, never addresses: a destroyed or made-up handle finds no device and gets a
// failure result instead of touching freed memory, and a call that is still running keeps its
// device alive until it returns.
#include "device/RadarDevice.h"
#include "device/RadarLine.h"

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

struct Registry {
    std::mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<CRadarLine>> devices;
    std::uintptr_t nextId = 1;
};

// The function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
Registry& Devices() {
    static Registry registry;
    return registry;
}

std::shared_ptr<CRadarLine> Find(ZELK_HANDLE h) {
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

} // namespace

// ---- The line

CRadarLine::CRadarLine() : m_link(std::make_unique<CRadarLink>()) {}
CRadarLine::~CRadarLine() = default;

bool CRadarLine::OpenByPortNum(int portNum, int baudRate, int parity, int stopBits, int timeoutMs) {
    const std::string path = portNum > 0 ? PathForPort(portNum) : std::string();
    if (path.empty()) {
        m_link->Close();
        m_link->SetOpenFailure(ENOENT, "there is no serial port COM" + std::to_string(portNum));
        return false;
    }
    return OpenByPath(path.c_str(), baudRate, parity, stopBits, timeoutMs);
}

bool CRadarLine::OpenByPath(const char* path, int baudRate, int parity, int stopBits, int timeoutMs) {
    if (path == nullptr || path[0] == '\0') {
        m_link->Close();
        m_link->SetOpenFailure(ENOENT, "no port named");
        return false;
    }
    zelk::serial::LineSettings settings;
    settings.baudRate = baudRate;
    settings.parity = parity;
    settings.stopBits = stopBits;
    return m_link->Open(path, settings, timeoutMs);
}

bool CRadarLine::SetBaudRate(int baudRate) { return baudRate > 0 && m_link->SetBaudRate(baudRate); }
bool CRadarLine::IsConnected() { return m_link->IsConnected(); }
void CRadarLine::Close() { m_link->Close(); }

bool CRadarLine::GetVersion(CBaseStringA* version, int attempts) {
    if (version == nullptr) {
        return false;
    }
    const CommandResult reply =
        m_link->Command(zelk::proto::CmdReadVersion, {}, m_link->ReplyTimeoutMs(), std::max(attempts, 1));
    if (!reply.Accepted() || reply.ack.payload.size() - 2 > zelk::proto::kMaxVersionLength) {
        return false;
    }
    std::string text(reply.ack.payload.begin() + 2, reply.ack.payload.end());
    // The label shows this text: keep it to printable ASCII.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            c = '?';
        }
    }
    version->Set(text.c_str(), int(text.size()));
    return true;
}

bool CRadarLine::StartCmdMode(int retries, int timeoutMs) {
    std::vector<std::uint8_t> payload;
    zelk::proto::PutU16(payload, zelk::proto::kProtocolRevision);
    return m_link->Command(zelk::proto::CmdEnterCommandMode, payload, timeoutMs, 1 + std::max(retries, 0)).Accepted();
}

bool CRadarLine::CleanData(int ms) { return m_link->Clean(ms); }

// Calls without a time-out of their own use the open's reply time-out and try twice: each of
// them can be repeated without harm.
bool CRadarLine::StopCmdMode() {
    return m_link->Command(zelk::proto::CmdLeaveCommandMode, {}, m_link->ReplyTimeoutMs(), 2).Accepted();
}
bool CRadarLine::Start() {
    return m_link->Command(zelk::proto::CmdStartReport, {}, m_link->ReplyTimeoutMs(), 2).Accepted();
}
bool CRadarLine::Stop() {
    return m_link->Command(zelk::proto::CmdStopReport, {}, m_link->ReplyTimeoutMs(), 2).Accepted();
}
bool CRadarLine::Stop(std::vector<std::uint8_t>& before) {
    m_link->SetSkippedSink(&before);
    const bool accepted = Stop();
    m_link->SetSkippedSink(nullptr);
    return accepted;
}

int CRadarLine::ReadBlockBufferSize() { return kReadBlockSize; }
int CRadarLine::ReadData(std::uint8_t* buffer, int size, int timeoutMs) { return m_link->Read(buffer, size, timeoutMs); }
void CRadarLine::CancelRead() { m_link->CancelRead(); }
void CRadarLine::DropReadCancel() { m_link->DropReadCancel(); }
int CRadarLine::LostErrno() { return m_link->LostErrno(); }
LinkReason CRadarLine::LostReason() { return m_link->LostReason(); }
std::string CRadarLine::LostReasonText() { return m_link->LostReasonText(); }
// The C API hands out text: a copy per thread, so that an open or close elsewhere never changes
// what the caller is reading.
const char* CRadarLine::LostReasonTextPointer() {
    thread_local std::string text;
    text = m_link->LostReasonText();
    return text.c_str();
}

std::uint16_t CRadarLine::SendCommand(std::uint16_t command, const void* data, int dataLength,
                                      ZELK_ReplyCallback callback, void* context, int timeoutMs) {
    if (command >= zelk::proto::kFirstInvalidCommand || dataLength < 0 ||
        std::size_t(dataLength) > zelk::proto::kMaxPayload || (dataLength > 0 && data == nullptr)) {
        m_link->SetLastCommandResult(ZELK_SEND_BAD_ARGUMENT);
        return ZELK_SEND_BAD_ARGUMENT;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const CommandResult reply = m_link->Command(command, std::span(bytes, std::size_t(dataLength)), timeoutMs, 1);
    // Any acknowledgement with a status word goes to the callback, a refusal as well.
    if (callback == nullptr || reply.ack.payload.size() < 2) {
        return reply.result;
    }
    return callback(1, reply.ack.payload.data(), int(reply.ack.payload.size()), context);
}

bool CRadarLine::SetParameter(std::uint16_t command, int count, const std::uint16_t* ids,
                              const std::uint32_t* values, int timeoutMs) {
    constexpr int kMaxItems = int((zelk::proto::kMaxPayload - 2) / 6);
    if (command >= zelk::proto::kFirstInvalidCommand || count <= 0 || count > kMaxItems || ids == nullptr ||
        values == nullptr) {
        m_link->SetLastCommandResult(ZELK_SEND_BAD_ARGUMENT);
        return false;
    }
    const auto payload =
        zelk::proto::EncodeGroupPayload(std::span(ids, std::size_t(count)), std::span(values, std::size_t(count)));
    return m_link->Command(command, payload, timeoutMs, 1).Accepted();
}

std::uint16_t CRadarLine::LastCommandResult() { return m_link->LastCommandResult(); }
int CRadarLine::LastOpenErrno() { return m_link->LastOpenErrno(); }
std::string CRadarLine::LastOpenErrorText() { return m_link->LastOpenErrorText(); }
const char* CRadarLine::LastOpenErrorTextPointer() {
    thread_local std::string text;
    text = m_link->LastOpenErrorText();
    return text.c_str();
}

std::shared_ptr<CRadarLine> RadarLineOfHandle(ZELK_HANDLE h) { return Find(h); }

// ---- The C API over the registry

ZELK_HANDLE ZELK_Interface_RadarDevice_Serial_Create() {
    Registry& registry = Devices();
    std::lock_guard lock(registry.mutex);
    const std::uintptr_t id = registry.nextId++;
    registry.devices.emplace(id, std::make_shared<CRadarLine>());
    return reinterpret_cast<ZELK_HANDLE>(id);
}

int ZELK_Interface_RadarDevice_Serial_OpenByPortNum(ZELK_HANDLE h, int portNum, int baudRate, int parity,
                                                    int stopBits, int /*flushInput*/, int timeoutMs) {
    const auto line = Find(h);
    return line && line->OpenByPortNum(portNum, baudRate, parity, stopBits, timeoutMs) ? 1 : 0;
}

int ZELK_Interface_RadarDevice_Serial_OpenByPath(ZELK_HANDLE h, const char* path, int baudRate, int parity,
                                                 int stopBits, int /*flushInput*/, int timeoutMs) {
    const auto line = Find(h);
    return line && line->OpenByPath(path, baudRate, parity, stopBits, timeoutMs) ? 1 : 0;
}

int ZELK_Interface_RadarDevice_Serial_SetBaudRate(ZELK_HANDLE h, int baudRate) {
    const auto line = Find(h);
    return line && line->SetBaudRate(baudRate) ? 1 : 0;
}

int ZELK_Interface_RadarDevice_IsConnected(ZELK_HANDLE h) {
    const auto line = Find(h);
    return line && line->IsConnected() ? 1 : 0;
}

int ZELK_Interface_RadarDevice_Serial_Close(ZELK_HANDLE h) {
    const auto line = Find(h);
    if (!line) {
        return 0;
    }
    line->Close();
    return 1;
}

void ZELK_Interface_RadarDevice_Serial_Destroy(ZELK_HANDLE h) {
    std::shared_ptr<CRadarLine> line;
    {
        Registry& registry = Devices();
        std::lock_guard lock(registry.mutex);
        const auto it = registry.devices.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == registry.devices.end()) {
            return;
        }
        line = std::move(it->second);
        registry.devices.erase(it);
    }
    line->Close();
}

int ZELK_Interface_RadarDevice_GetVersion(ZELK_HANDLE h, CBaseStringA* version) {
    const auto line = Find(h);
    return line && line->GetVersion(version) ? 1 : 0;
}

int ZELK_Interface_RadarDevice_StartCmdMode(ZELK_HANDLE h, int retries, int timeoutMs) {
    const auto line = Find(h);
    return line && line->StartCmdMode(retries, timeoutMs) ? 1 : 0;
}

int ZELK_Interface_RadarDevice_Protocol_CleanData(ZELK_HANDLE h, int ms) {
    const auto line = Find(h);
    return line && line->CleanData(ms) ? 1 : 0;
}

int ZELK_Interface_RadarDevice_StopCmdMode(ZELK_HANDLE h) {
    const auto line = Find(h);
    return line && line->StopCmdMode() ? 1 : 0;
}

int ZELK_Interface_RadarDevice_Start(ZELK_HANDLE h) {
    const auto line = Find(h);
    return line && line->Start() ? 1 : 0;
}

int ZELK_Interface_RadarDevice_Stop(ZELK_HANDLE h) {
    const auto line = Find(h);
    return line && line->Stop() ? 1 : 0;
}

int ZELK_Interface_RadarDevice_GetReadBlockBufferSize(ZELK_HANDLE h) {
    return Find(h) ? CRadarLine::ReadBlockBufferSize() : 0;
}

int ZELK_Interface_RadarDevice_ReadData(ZELK_HANDLE h, std::uint8_t* buffer, int size, int timeoutMs,
                                        int /*flags*/) {
    const auto line = Find(h);
    if (!line) {
        // Wait anyway: a reader loop around this call must not spin on a bad handle.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
        return -1;
    }
    return line->ReadData(buffer, size, timeoutMs);
}

int ZELK_Interface_RadarDevice_CancelRead(ZELK_HANDLE h) {
    const auto line = Find(h);
    if (!line) {
        return 0;
    }
    line->CancelRead();
    return 1;
}

int ZELK_Interface_RadarDevice_GetLostErrno(ZELK_HANDLE h) {
    const auto line = Find(h);
    return line ? line->LostErrno() : 0;
}

int ZELK_Interface_RadarDevice_GetLostReason(ZELK_HANDLE h) {
    const auto line = Find(h);
    return int(line ? line->LostReason() : LinkReason::None);
}

const char* ZELK_Interface_RadarDevice_GetLostReasonText(ZELK_HANDLE h) {
    const auto line = Find(h);
    return line ? line->LostReasonTextPointer() : "";
}

std::uint16_t ZELK_Interface_RadarDevice_Protocol_SendCommand(ZELK_HANDLE h, std::uint16_t command,
                                                              const void* data, int dataLength,
                                                              ZELK_ReplyCallback callback, void* context,
                                                              int timeoutMs) {
    const auto line = Find(h);
    return line ? line->SendCommand(command, data, dataLength, callback, context, timeoutMs) : ZELK_SEND_NOT_CONNECTED;
}

int ZELK_Interface_RadarDevice_Protocol_SetParameter(ZELK_HANDLE h, std::uint16_t command, int count,
                                                     const std::uint16_t* ids, const std::uint32_t* values,
                                                     int timeoutMs) {
    const auto line = Find(h);
    return line && line->SetParameter(command, count, ids, values, timeoutMs) ? 1 : 0;
}

std::uint16_t ZELK_Interface_RadarDevice_GetLastCommandResult(ZELK_HANDLE h) {
    const auto line = Find(h);
    return line ? line->LastCommandResult() : ZELK_SEND_NOT_CONNECTED;
}

int ZELK_Interface_RadarDevice_GetLastOpenErrno(ZELK_HANDLE h) {
    const auto line = Find(h);
    return line ? line->LastOpenErrno() : EBADF;
}

const char* ZELK_Interface_RadarDevice_GetLastOpenErrorText(ZELK_HANDLE h) {
    const auto line = Find(h);
    return line ? line->LastOpenErrorTextPointer() : "invalid device handle";
}
