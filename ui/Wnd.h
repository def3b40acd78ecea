#pragma once
// Control wrappers that the dialog code drives: a window by its text and enabled state, and a
// drop-down list by index. A wrapper refers to a control of a dialog; it does not own it.

#include "Afx.h"

#include <string>

class CWnd {
public:
    virtual ~CWnd() = default;
    void Attach(WindowHandle window) { m_hWnd = window; }
    WindowHandle GetSafeHwnd() const { return m_hWnd; }
    bool IsAttached() const { return m_hWnd != nullptr; }

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const { text = GetWindowText(); }
    BOOL EnableWindow(BOOL enable = TRUE);
    // Gives the control the focus with its whole text selected (a value box that was refused).
    void FocusWithTextSelected();
    BOOL IsWindowEnabled() const;
    // The control's own tooltip (empty: none).
    void SetToolTip(const std::string& text);
    std::string GetToolTip() const;

protected:
    WindowHandle m_hWnd = nullptr;
};

class CButton : public CWnd {};
class CStatic : public CWnd {};

class CComboBox : public CWnd {
public:
    int AddString(const std::string& text);
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index); // -1 clears the selection; returns CB_ERR for an index out of range
    void GetLBText(int index, std::string& text) const;
    std::string GetLBText(int index) const;
    // A tooltip for one entry (the device path behind a port, for instance).
    void SetItemToolTip(int index, const std::string& text);
};
