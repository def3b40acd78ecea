/*
 * Carries values between a dialog's controls and its member variables, in the direction set by
 * m_bSaveAndValidate, and converts floats to and from text. A handler's DoDataExchange calls the
 * DDX functions in turn with one shared context. Once an entry refuses its value, the context is
 * marked failed, the later entries return at once and UpdateData gives FALSE. Float boxes and
 * lists keep their last reading in the dialog's cache per control number, so a repeated read skips
 * the parsing or text conversion.
 */
#include "Dialog.h"

#include "DataArea.h"

#include <QComboBox>
#include <QLineEdit>

#include <cctype>
#include <charconv>

namespace {

constexpr size_t kFloatTextLimit = 31;

} // namespace

std::string FormatFloatForDisplay(float value)
{
    char text[64];
    // Six significant digits with sign and exponent, such as -1.17549e-38, fit easily in the
    // buffer, so the result's error code is not looked at.
    const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 6);
    return std::string(text, r.ptr);
}

bool ParseFloatText(const std::string& full, float& value)
{
    const std::string text = full.substr(0, kFloatTextLimit);
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first < last && isBlank(*first)) ++first;
    // from_chars takes no '+'; one '+' before the digits is allowed, not before a sign.
    if (first < last && *first == '+' && first + 1 < last && first[1] != '-' && first[1] != '+') ++first;
    // Digits must come first (after a sign): from_chars would also take "inf" and "nan".
    const char* digits = first < last && *first == '-' ? first + 1 : first;
    // "5", "-5" and "-.5" pass; "", "-", "." and "-inf" do not.
    const bool number = digits < last && (std::isdigit(static_cast<unsigned char>(*digits)) ||
                                          (*digits == '.' && digits + 1 < last &&
                                           std::isdigit(static_cast<unsigned char>(digits[1]))));
    if (!number) return false;
    double parsed = 0;
    const auto r = std::from_chars(first, last, parsed, std::chars_format::general);
    // A number outside the range of double, such as 1e999, ends here with value untouched.
    if (r.ec != std::errc() || r.ptr == first) return false;
    for (const char* p = r.ptr; p < last; ++p)
        if (!isBlank(*p)) return false;
    value = static_cast<float>(parsed);
    return true;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // The exchange runs many times in both directions; only the first run binds the wrapper.
    if (pDX->Failed() || control.IsAttached()) return;
    control.Attach(pDX->m_pDlgWnd->Control(id));
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    if (pDX->Failed()) return;
    QWidget* widget = pDX->m_pDlgWnd->Control(id);
    if (auto* area = dynamic_cast<DataArea*>(widget)) {
        // The area keeps the newest part of its text (see DataArea::Limit); the member keeps
        // exactly what the area keeps.
        if (pDX->m_bSaveAndValidate) {
            // Trimming comes before the comparison, so the member receives the text already
            // shortened.
            area->TrimToLimit();
            if (!CDialog::AreaHolds(area, value)) value = area->Text();
            area->ClearUserEdited();
        } else {
            if (!CDialog::AreaHolds(area, value)) CDialog::WriteAreaText(area, value);
            area->ClearUserEdited();
            // Both copies are equal at this point, so cutting the same count from the front keeps
            // them equal.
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

void DDX_Text(CDataExchange* pDX, int id, float& value)
{
    if (pDX->Failed()) return;
    auto* edit = qobject_cast<QLineEdit*>(pDX->m_pDlgWnd->Control(id));
    if (!edit) return;
    if (!pDX->m_bSaveAndValidate) {
        const QString text = QString::fromStdString(FormatFloatForDisplay(value));
        // setText would move the cursor and clear the undo history, so an equal text is not set
        // again.
        if (edit->text() != text) edit->setText(text);
        return;
    }
    CDialog::ExchangeCache& cache = pDX->m_pDlgWnd->CacheOf(id);
    if (cache.valid) {
        value = cache.number;
        return;
    }
    float parsed = 0;
    if (ParseFloatText(edit->text().toStdString(), parsed)) {
        value = parsed;
        cache.number = parsed;
        cache.valid = true;
        return;
    }
    // The member keeps its old value and the cache stays invalid, so the next save parses the box
    // again.
    AfxMessageBox(AFX_IDP_PARSE_REAL);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    pDX->Fail();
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
    // An empty prefix would match the first entry and select it; the current choice stays instead.
    if (value.empty()) return;
    // First entry from the top whose text begins with the value, ignoring case.
    const int index = combo->findText(QString::fromStdString(value), Qt::MatchStartsWith);
    if (index >= 0) combo->setCurrentIndex(index);
}
