// What a dialog does the same way on every platform: the base handlers, the data exchange's
// entry point and the control wrappers by number.
#include "Dialog.h"

#include "WinApp.h"

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}

CWnd* CDialog::GetDlgItem(int id)
{
    WindowHandle w = Control(id);
    if (!w) return nullptr;
    CWnd& wrapper = m_tempWrappers[id];
    wrapper.Attach(w);
    return &wrapper;
}

std::string CDialog::GetDlgItemText(int id)
{
    CWnd w;
    w.Attach(Control(id));
    return w.GetWindowText();
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) return; // the refusing entry keeps the dialog open
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnCommand(int id)
{
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
    else if (CWinApp* app = AfxGetApp(); app && id == static_cast<int>(ID_HELP))
        app->OnCmdMsg(ID_HELP, m_template.id); // the dialog's own map has no entry for it
}

CMenu* CDialog::GetSystemMenu(BOOL)
{
    return &m_systemMenu;
}

void CDialog::OnTimer(UINT_PTR) {}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    if (pDX->Failed() || control.IsAttached()) return;
    control.Attach(pDX->m_pDlgWnd->Control(id));
}

void DDX_Text(CDataExchange* pDX, int id, float& value)
{
    if (pDX->Failed()) return;
    CWnd box;
    box.Attach(pDX->m_pDlgWnd->Control(id));
    if (!box.IsAttached()) return;
    if (!pDX->m_bSaveAndValidate) {
        box.SetWindowText(FormatFloatForDisplay(value)); // an unchanged text is left as it is
        return;
    }
    // A value box that nothing changed since it was read is not read again.
    CDialog::ExchangeCache& cache = pDX->m_pDlgWnd->CacheOf(id);
    if (cache.valid) {
        value = cache.number;
        return;
    }
    float parsed = 0;
    if (ParseFloatText(box.GetWindowText(), parsed)) {
        value = parsed;
        cache.number = parsed;
        cache.valid = true;
        return;
    }
    AfxMessageBox(AFX_IDP_PARSE_REAL);
    box.FocusWithTextSelected();
    pDX->Fail();
}
