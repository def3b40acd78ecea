#include "Dialog.h"

#include "DataArea.h"

#include <QComboBox>
#include <QLineEdit>


void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    if (pDX->Failed()) return;
    QWidget* widget = pDX->m_pDlgWnd->Control(id);
    if (auto* area = dynamic_cast<DataArea*>(widget)) {
        // The area keeps the newest part of its text (see DataArea::Limit); the member keeps
        // exactly what the area keeps.
        if (pDX->m_bSaveAndValidate) {
            area->TrimToLimit();
            if (!CDialog::AreaHolds(area, value)) value = area->Text();
            area->ClearUserEdited();
        } else {
            if (!CDialog::AreaHolds(area, value)) CDialog::WriteAreaText(area, value);
            area->ClearUserEdited();
            if (const size_t dropped = area->TrimToLimit()) value.erase(0, dropped);
        }
        return;
    }
    CWnd wrapper;
    wrapper.Attach(widget);
    if (pDX->m_bSaveAndValidate)
        value = wrapper.GetWindowText();
    else
        wrapper.SetWindowText(value);
}

void DDX_CBString(CDataExchange* pDX, int id, std::string& value)
{
    if (pDX->Failed()) return;
    auto* combo = qobject_cast<QComboBox*>(pDX->m_pDlgWnd->Control(id));
    if (!combo) return;
    if (pDX->m_bSaveAndValidate) {
        CDialog::ExchangeCache& cache = pDX->m_pDlgWnd->CacheOf(id);
        if (!cache.valid) {
            cache.text = combo->currentIndex() >= 0 ? combo->currentText().toStdString() : std::string();
            cache.valid = true;
        }
        value = cache.text;
        return;
    }
    if (value.empty()) return;
    // First entry from the top whose text begins with the value, ignoring case.
    const int index = combo->findText(QString::fromStdString(value), Qt::MatchStartsWith);
    if (index >= 0) combo->setCurrentIndex(index);
}
