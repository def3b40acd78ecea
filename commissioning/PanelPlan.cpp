/*
 * Turns a panel's CSV plan into PlannedModule rows and back, and checks the plan against the
 * addresses where new modules answer. Reading goes from the text to raw rows with their line
 * numbers, then to typed and checked modules; the caller's plan is replaced only when no row has a
 * fault. Writing goes the other way, from modules to cells to quoted text, and the column list and
 * the cells must keep the same order. FactoryClash is a separate step on a parsed plan, because it
 * needs the factory defaults.
 */
#include "PanelPlan.h"

#include "LoopCheckFields.h"
#include "ModuleSelections.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <tuple>

namespace {

// The rows of a CSV text, each a list of fields (quoted fields may hold commas, quotes as "",
// and line breaks); the line each row starts on.
struct CsvRow {
    std::vector<std::string> fields;
    int line = 0;
};

std::vector<CsvRow> CsvRows(const std::string& text, char separator)
{
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string field;
    bool quoted = false, any = false;
    int line = 1;
    row.line = 1;
    const auto endRow = [&] {
        row.fields.push_back(field);
        field.clear();
        // An empty line gives one empty field and is dropped. A line of separators alone has
        // several fields, so it stays a row.
        const bool blank = row.fields.size() == 1 && row.fields[0].empty();
        if (!blank) rows.push_back(row);
        row = {};
        any = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes is one quote character; the extra ++i steps over its
            // second half, which would otherwise end the quoting.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c, line += c == '\n';
            continue;
        }
        // The row's line is taken at its first character, because endRow has reset it and a quoted
        // break may move `line` on before the row ends.
        if (!any) row.line = line;
        any = true;
        if (c == '"') quoted = true;
        else if (c == separator) row.fields.push_back(field), field.clear();
        else if (c == '\n') endRow(), ++line;
        else if (c != '\r') field += c;
    }
    // The last row may lack a line break; it is closed here. After a final line break `any` is
    // false, and no row is added.
    if (any || !field.empty()) endRow();
    return rows;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A plan's model and mode in any case ("i20", "4-20MA"), as the catalogue spells them otherwise.
bool ParseModelAnyCase(const std::string& text, Model& model)
{
    for (Model m : kModels) {
        if (Lower(text) == Lower(SpecOf(m).name) || Lower(text) == Lower(SpecOf(m).shortName)) {
            model = m;
            return true;
        }
    }
    return false;
}

bool ParseModeAnyCase(const std::string& text, Mode& mode)
{
    for (Mode m : kModes) {
        if (Lower(text) == Lower(ModeText(m, ModeSpelling::Dialog)) || Lower(text) == Lower(ModeText(m, ModeSpelling::Velmor))) {
            mode = m;
            return true;
        }
    }
    return false;
}

// A module's ID, 1..247 (the plan's own modules; 248..254 are reserved).
bool ParseId(const std::string& text, int& id)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // `*end` refuses trailing characters ("7x"), and a number too large for a long comes back as
    // LONG_MAX, which the upper limit refuses.
    if (text.empty() || *end || v < 1 || v > 247) return false;
    id = static_cast<int>(v);
    return true;
}

// One of the module's baud rates.
bool ParseBaud(const std::string& text, uint32_t& baud)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v <= 0 || ModuleBaudIndex(static_cast<uint32_t>(v)) < 0) return false;
    baud = static_cast<uint32_t>(v);
    return true;
}

// "none", "odd", "even" (or their first letters), lower case.
bool ParityLetter(const std::string& word, char& parity)
{
    if (word == "none" || word == "n") parity = 'N';
    else if (word == "odd" || word == "o") parity = 'O';
    else if (word == "even" || word == "e") parity = 'E';
    else return false;
    return true;
}

// Decides whether a tag may name a record file: 1 to 100 bytes, no leading dot, no control
// characters and none of the listed punctuation. Bytes above 0x7F pass, so UTF-8 tags are allowed.
bool SafeFileName(const std::string& tag)
{
    if (tag.empty() || tag[0] == '.' || tag.size() > 100) return false;
    return std::none_of(tag.begin(), tag.end(), [](unsigned char c) {
        return c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
               c == '<' || c == '>' || c == '|';
    });
}

// The separator of the plan's fields: a comma, or a semicolon where the header line has no comma
// (as spreadsheets save CSV where the comma is the decimal sign).
char SeparatorOf(const std::string& text)
{
    const std::string header = text.substr(0, text.find('\n'));
    // A comma in the header wins over any semicolon. "module;id;baud" gives a semicolon; a header
    // with neither gives a comma.
    return header.find(',') == std::string::npos && header.find(';') != std::string::npos ? ';' : ',';
}

} // namespace

bool ParsePanelPlan(const std::string& csv, std::vector<PlannedModule>& plan, PlanError& error)
{
    std::vector<PlanError> errors;
    if (ParsePanelPlan(csv, plan, errors)) return true;
    // There is a first error whenever the other overload returns false, as each of its failures
    // has added one.
    error = errors.front();
    return false;
}

bool ParsePanelPlan(const std::string& csv, std::vector<PlannedModule>& plan, std::vector<PlanError>& errors)
{
    errors.clear();
    // Adds the error and returns false, so that a check can record its fault and leave in one
    // statement.
    const auto fail = [&](int line, const std::string& message) {
        errors.push_back({line, message});
        return false;
    };
    // A spreadsheet's "CSV UTF-8" begins with a byte-order mark: it is no part of the first name.
    const bool bom = csv.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::string text = bom ? csv.substr(3) : csv;
    const std::vector<CsvRow> rows = CsvRows(text, SeparatorOf(text));
    if (rows.empty()) return fail(0, "the plan is empty");
    std::map<std::string, size_t> column;
    // Columns are found by trimmed, lower-case name, so their order is free and unknown ones are
    // ignored. If a name occurs twice, the later column counts.
    for (size_t i = 0; i < rows[0].fields.size(); ++i) column[Lower(Trim(rows[0].fields[i]))] = i;
    for (const char* needed : {"module", "id", "baud", "parity", "model", "mode", "ai0", "ai1", "ai2", "ai3"})
        if (!column.count(needed))
            return fail(1, std::string("the header names no column \"") + needed +
                               "\" (module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3[,range0..range3])");
    std::vector<PlannedModule> parsed;
    std::set<std::string> tags;
    std::set<std::tuple<int, uint32_t, char>> addresses;
    // Every row's first fault is said, so that one edit of the plan mends them all.
    const auto parseRow = [&](const CsvRow& row, PlannedModule& m) {
        // A column the header lacks and a row that ends early both read as an empty cell. Optional
        // columns therefore need no check of their own.
        const auto cell = [&](const std::string& name) {
            const auto at = column.find(name);
            return at == column.end() || at->second >= row.fields.size() ? std::string()
                                                                          : Trim(row.fields[at->second]);
        };
        // What is wrong with this row, on its line.
        const auto wrong = [&](const std::string& message) { return fail(row.line, message); };
        m.lineNumber = row.line;
        m.tag = cell("module");
        if (!SafeFileName(m.tag))
            return wrong("module \"" + m.tag + "\" cannot name a record file (no / \\ : * ? \" < > |, no leading dot)");
        // The tag is entered before the row's other values are checked, so a second row with it is
        // reported even when the first one is faulty.
        if (!tags.insert(m.tag).second) return wrong("module " + m.tag + " is in the plan twice");
        // The panel's own reports live beside the modules' records.
        if (const std::string lower = Lower(m.tag); lower == "panel" || lower == "panel-check")
            return wrong("module \"" + m.tag + "\" is the name of the panel's own report");
        const std::string id = cell("id");
        if (!ParseId(id, m.id)) return wrong("id \"" + id + "\" is not 1..247");
        const std::string baud = cell("baud");
        if (!ParseBaud(baud, m.baud)) return wrong("baud \"" + baud + "\" is not one of the module's");
        const std::string parity = Lower(cell("parity"));
        // An empty parity keeps PlannedModule's default, 'N'.
        if (!parity.empty() && !ParityLetter(parity, m.parity))
            return wrong("parity \"" + cell("parity") + "\" is not none, odd or even");
        // The model has to be known before the mode is read, since it decides whether a mode is
        // required or must be empty.
        if (!ParseModelAnyCase(cell("model"), m.model))
            return wrong("model \"" + cell("model") + "\" is not KVT-6150-I20 or KVT-6150-V10");
        m.workOrder = cell("work_order");
        m.asset = cell("asset");
        const std::string factoryId = cell("factory_id");
        // An empty factory cell leaves the field 0, which FactoryAddressOf later replaces with the
        // default.
        if (!factoryId.empty() && !ParseId(factoryId, m.factoryId))
            return wrong("factory_id \"" + factoryId + "\" is not 1..247");
        const std::string factoryBaud = cell("factory_baud");
        if (!factoryBaud.empty() && !ParseBaud(factoryBaud, m.factoryBaud))
            return wrong("factory_baud \"" + factoryBaud + "\" is not one of the module's");
        const std::string factoryParity = Lower(cell("factory_parity"));
        if (!factoryParity.empty() && !ParityLetter(factoryParity, m.factoryParity))
            return wrong("factory_parity \"" + cell("factory_parity") + "\" is not none, odd or even");
        const std::string mode = cell("mode");
        if (!SpecOf(m.model).hasMode) {
            if (!mode.empty())
                return wrong(std::string("a ") + ModelName(m.model) + " has no conversion mode: leave mode empty");
            m.mode = Mode::None;
        } else if (!ParseModeAnyCase(mode, m.mode)) {
            return wrong("mode \"" + mode + "\" is not 0-20mA or 4-20mA");
        }
        for (int k = 0; k < 4; ++k) {
            const std::string loop = cell("ai" + std::to_string(k));
            // Only used inputs get an entry: an input missing from the map is one that is not
            // checked.
            if (!loop.empty()) m.loops[k] = loop;
            const std::string range = cell("range" + std::to_string(k));
            // ParseProcessRanges takes the input's number with the range, so "0..250 m3/h" in
            // range0 is passed as "0=0..250 m3/h".
            if (!range.empty() && !ParseProcessRanges(std::to_string(k) + "=" + range, m.ranges))
                return wrong("range" + std::to_string(k) + " \"" + range + "\" is not LOW..HIGH UNIT (0..250 m3/h)");
        }
        // The key is ID, baud and parity together: ID 5 may be planned at 9600 and again at 19200
        // baud. This check comes last, so a row with another fault does not claim its address, and
        // a clash with it shows only once that fault is mended.
        if (!addresses.insert({m.id, m.baud, m.parity}).second)
            return wrong("ID " + std::to_string(m.id) + " at " + std::to_string(m.baud) + " baud is planned for two modules");
        return true;
    };
    // Row 0 is the header.
    for (size_t r = 1; r < rows.size(); ++r) {
        PlannedModule m;
        if (parseRow(rows[r], m)) parsed.push_back(std::move(m));
    }
    // One faulty row refuses the whole plan, and the caller's `plan` is left as it was.
    if (!errors.empty()) return false;
    if (parsed.empty()) return fail(0, "the plan has no module");
    plan = std::move(parsed);
    return true;
}

namespace {

// A cell as RFC 4180 has it: quoted when it holds a separator, a quote or a line break.
std::string PlanCell(const std::string& text)
{
    // A semicolon is quoted too, although PanelPlanCsvOf separates with commas. For example, the
    // text 5" pipe, north becomes "5"" pipe, north".
    if (text.find_first_of(",;\"\r\n") == std::string::npos) return text;
    std::string quoted(1, '"');
    for (const char c : text) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

} // namespace

// PanelPlanCells must give its cells in this order and number; a column added here needs its cell
// there, and parsing in ParsePanelPlan.
const std::vector<std::string>& PanelPlanColumns()
{
    static const std::vector<std::string> columns = {
        "module", "id",     "baud",   "parity", "model",      "mode",         "ai0",            "ai1",        "ai2", "ai3",
        "range0", "range1", "range2", "range3", "factory_id", "factory_baud", "factory_parity", "work_order", "asset"};
    return columns;
}

std::vector<std::string> PanelPlanCells(const PlannedModule& m)
{
    // A letter of 0, a factory parity not given, becomes an empty cell, which reads back as not
    // given.
    const auto parity = [](char letter) -> std::string {
        return letter == 'O' ? "odd" : letter == 'E' ? "even" : letter == 'N' ? "none" : "";
    };
    std::vector<std::string> cells = {m.tag, std::to_string(m.id), std::to_string(m.baud), parity(m.parity),
                                      ModelName(m.model)};
    const char* mode = SpecOf(m.model).hasMode ? ModeText(m.mode, ModeSpelling::Velmor) : nullptr;
    cells.push_back(mode ? mode : "");
    for (int k = 0; k < 4; ++k) cells.push_back(m.loops.count(k) ? m.loops.at(k) : "");
    for (int k = 0; k < 4; ++k) cells.push_back(m.ranges.count(k) ? ProcessRangeText(m.ranges.at(k)) : "");
    // 0 means not given and is written as an empty cell: ParseId would refuse a "0" when the file
    // is read back.
    cells.push_back(m.factoryId ? std::to_string(m.factoryId) : "");
    cells.push_back(m.factoryBaud ? std::to_string(m.factoryBaud) : "");
    cells.push_back(parity(m.factoryParity));
    cells.push_back(m.workOrder);
    cells.push_back(m.asset);
    return cells;
}

// The cells are written as they come, neither checked nor counted, so each row must follow
// PanelPlanColumns(). The header has commas, so SeparatorOf chooses the comma on reading, whatever
// the cells hold.
std::string PanelPlanCsvOf(const std::vector<std::vector<std::string>>& rows)
{
    std::string csv;
    const auto row = [&](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) csv.push_back(',');
            csv.append(PlanCell(cells[i]));
        }
        csv.append("\r\n");
    };
    row(PanelPlanColumns());
    for (const std::vector<std::string>& cells : rows) row(cells);
    return csv;
}

std::string PanelPlanCsv(const std::vector<PlannedModule>& plan)
{
    std::vector<std::vector<std::string>> rows;
    for (const PlannedModule& m : plan) rows.push_back(PanelPlanCells(m));
    return PanelPlanCsvOf(rows);
}

// Each part falls back by itself: a row with only factory_id 5 and defaults of ID 1, 9600 baud,
// 'N' gives ID 5, 9600 baud, 'N'.
FactoryAddress FactoryAddressOf(const PlannedModule& module, const FactoryAddress& defaults)
{
    return {module.factoryId ? module.factoryId : defaults.id, module.factoryBaud ? module.factoryBaud : defaults.baud,
            module.factoryParity ? module.factoryParity : defaults.parity};
}

PlanError FactoryClash(const std::vector<PlannedModule>& plan, const FactoryAddress& defaults)
{
    // Compares each planned address with the factory address of each row, its own included. With
    // defaults of ID 1, 9600 baud, 'N', a module planned there is refused if any row leaves its
    // factory cells empty, even if its own row names another factory ID. The first clash in plan
    // order is returned.
    for (const PlannedModule& m : plan)
        for (const PlannedModule& other : plan) {
            const FactoryAddress factory = FactoryAddressOf(other, defaults);
            // All three parts must match: the same ID at another baud rate or parity is no clash.
            if (factory.id != m.id || factory.baud != m.baud || factory.parity != m.parity) continue;
            const char* parity = m.parity == 'O' ? "odd" : m.parity == 'E' ? "even" : "none";
            return {m.lineNumber, m.tag + " is planned at ID " + std::to_string(m.id) + ", " + std::to_string(m.baud) +
                                      " baud, parity " + parity +
                                      ", where a new module answers: the next module would answer there too"};
        }
    return {};
}
