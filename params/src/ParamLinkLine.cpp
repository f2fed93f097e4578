/*
 * Lets the parameter sequences talk to the module through one exchange of the link.
 * BeginParamExchange wraps the exchange the link begins in a device that owns it, so the exchange
 * lives exactly as long as the returned device. Calls pass straight through with their arguments
 * and results unchanged.
 */
#include "params/ParamLinkLine.h"

#include <type_traits>

#include "session/RadarConnection.h"

static_assert(std::is_same_v<ParamReplyCallback, ZELK_ReplyCallback>,
              "the read answer callback is handed to the link unchanged");

namespace {

// The sequence's calls on one exchange; without an exchange (the link was not connected) every
// call fails and nothing is sent.
class CExchangeParamDevice final : public IParamDevice {
public:
    explicit CExchangeParamDevice(std::unique_ptr<CLineExchange> exchange) : m_exchange(std::move(exchange)) {}

    bool IsConnected() override { return m_exchange && m_exchange->IsConnected(); }
    void StartCmdMode(int retries, int timeoutMs) override {
        if (m_exchange) {
            m_exchange->StartCmdMode(retries, timeoutMs);
        }
    }
    void CleanData(int ms) override {
        if (m_exchange) {
            m_exchange->CleanData(ms);
        }
    }
    std::uint16_t SendCommand(std::uint16_t command, ParamReplyCallback callback, void* context,
                              int timeoutMs) override {
        // Here 0 means success, as ReadParam tests it; the command carries no payload.
        return m_exchange ? m_exchange->SendCommand(command, nullptr, 0, callback, context, timeoutMs)
                          : ZELK_SEND_NOT_CONNECTED;
    }
    int SetParameter(std::uint16_t group, int count, const std::uint16_t* ids, const std::uint32_t* values,
                     int timeoutMs) override {
        // The opposite convention to SendCommand: 0 is failure. RestoreDefault makes no connection
        // test, so without an exchange this 0 is what leads SendGroups to show the failure
        // message.
        return m_exchange ? m_exchange->SetParameter(group, count, ids, values, timeoutMs) : 0;
    }
    void StopCmdMode() override {
        if (m_exchange) {
            m_exchange->StopCmdMode();
        }
    }

private:
    std::unique_ptr<CLineExchange> m_exchange;
};

} // namespace

std::unique_ptr<IParamDevice> CLinkParamLine::BeginParamExchange() {
    return std::make_unique<CExchangeParamDevice>(m_link.BeginExchange());
}
