#pragma once
// The main dialog: the module's lists, the request buttons, the data areas, the open/close,
// polling and quit workflow, and the received bytes of the serial channel.

#include "Dialog.h"
#include "ReplyDispatch.h"
#include "SerialPort.h"
#include "WinApp.h"

#include <array>
#include <string>

constexpr UINT_PTR POLL_TIMER_ID = 1;
constexpr UINT POLL_INTERVAL_MS = 500;
constexpr uint32_t PORT_EVENT_MASK = EV_RXCHAR | EV_CTS;
constexpr unsigned PORT_TX_BUFFER_SIZE = 512;

class CConfigDlg : public CDialog, public ISerialPortOwner {
public:
    explicit CConfigDlg(CDialog* pParent = nullptr);
    ~CConfigDlg() override;

    // Message map handlers.
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    HICON OnQueryDragIcon() const override { return m_hIcon; }
    void OnOpen();
    void OnCallModule();
    LRESULT OnPortByte(WPARAM wParam, LPARAM lParam);
    void OnSetId();
    void OnSetBaud();
    void OnSetParity();
    void OnQuit();
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnPolling();
    void OnHelpButton();
    void OnRead();
    void OnSetMode();

    // The serial channel's owner.
    void PostToOwnerThread(std::function<void()> job) override;
    void OnSerialNotification(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void ShowCommError(const std::string& text) override;

    // Read access for tests and tools.
    const ReplyBuffer& Reply() const { return m_Reply; }
    const std::array<uint32_t, 4>& RawInputs() const { return m_nRawInput; }
    const std::array<float, 4>& Inputs() const { return m_fInput; }
    const std::string& ReceivedText() const { return m_strRecv; }
    CSerialPort& SerialPort() { return m_SerialPort; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCommand(int id) override;

private:
    void InitControls();
    ModuleSelections CurrentSelections() const;
    void SendRequest(RequestKind kind);
    void ClosePort();
    void EnableRequestButtons(BOOL enable);

    CSerialPort m_SerialPort;
    ReplyBuffer m_Reply;
    std::array<uint32_t, 4> m_nRawInput{};
    CComboBox m_cbModel;
    CComboBox m_cbMode;
    CButton m_btnPolling;
    CStatic m_stPortInfo;
    CStatic m_stStatus;
    CButton m_btnOpen;
    CComboBox m_cbNewId;
    CComboBox m_cbModParity;
    CComboBox m_cbModBaud;
    CComboBox m_cbModuleId;
    CComboBox m_cbPcParity;
    CComboBox m_cbPcBaud;
    CComboBox m_cbPort;
    std::string m_strRecv;
    std::string m_strSend;
    std::string m_strPort;
    std::string m_strBaud;
    std::string m_strParity;
    std::array<float, 4> m_fInput{};
    HICON m_hIcon;
};
