#include "webconsole/ReportsSection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>
#include <memory>
#include <optional>

#include "audit/AuditTime.h"
#include "audit/AuditTrail.h"
#include "audit/Reports.h"
#include "common/SystemLocalClock.h"
#include "webconsole/RequestFields.h"

namespace consulta::webconsole {

namespace {

constexpr std::string_view kPrefix = "relatorios/";

enum class Kind { NotFound, Terminals, Prices };

std::optional<Kind> kindOf(std::string_view name) {
    if (name == "nao-encontrados") {
        return Kind::NotFound;
    }
    if (name == "terminais") {
        return Kind::Terminals;
    }
    if (name == "historico-precos") {
        return Kind::Prices;
    }
    return std::nullopt;
}

// What was asked, once its fields are checked.
struct Asked {
    Kind kind = Kind::NotFound;
    std::string name;  // as in the path, for the spreadsheet's file name
    std::chrono::sys_days from{};
    std::chrono::sys_days to{};
    std::string barcode;
    bool spreadsheet = false;
};

std::string field(const ApiRequest& request, std::string_view name) {
    return formField(request.query, name).trimmed().toStdString();
}

// The request's fields, or the 422 that says which one is wrong. A day not given is today.
std::optional<Asked> asked(const ApiRequest& request, Kind kind, std::string_view name, HttpAnswer& refusal) {
    Asked result{kind, std::string(name), {}, {}, field(request, "codigo"), false};
    const std::chrono::sys_days today = audit::audittime::localDay(common::SystemLocalClock().now());
    for (const auto& [key, day] : {std::pair{"de", &result.from}, std::pair{"ate", &result.to}}) {
        const std::string text = field(request, key);
        const std::optional<std::chrono::sys_days> parsed =
            text.empty() ? today : audit::audittime::parseDay(text);
        if (!parsed) {
            refusal = jsonError(422, "A data \"" + text + "\" não é uma data no formato AAAA-MM-DD.", key);
            return std::nullopt;
        }
        *day = *parsed;
    }
    if (result.to < result.from) {
        refusal = jsonError(422, "A data final vem antes da inicial.", "ate");
        return std::nullopt;
    }
    const std::string format = field(request, "formato");
    if (!format.empty() && format != "csv" && format != "json") {
        refusal = jsonError(422, "O formato é csv ou json.", "formato");
        return std::nullopt;
    }
    result.spreadsheet = format == "csv";
    if (kind == Kind::Prices && result.barcode.empty()) {
        refusal = jsonError(422, "Diga o código do produto para o histórico de preços.", "codigo");
        return std::nullopt;
    }
    return result;
}

audit::reports::Report made(const std::string& folder, const Asked& asked) {
    const audit::auditreader::DayRange days{asked.from, asked.to};
    switch (asked.kind) {
        case Kind::Terminals:
            return audit::reports::terminals(folder, days);
        case Kind::Prices:
            return audit::reports::prices(folder, days, asked.barcode);
        case Kind::NotFound:
            break;
    }
    return audit::reports::notFound(folder, days);
}

QJsonArray texts(const std::vector<std::string>& cells) {
    QJsonArray array;
    for (const std::string& cell : cells) {
        array.append(QString::fromStdString(cell));
    }
    return array;
}

HttpAnswer reportAnswer(const Asked& asked, const audit::reports::Report& report) {
    const std::string period =
        audit::audittime::dayText(asked.from) + "-a-" + audit::audittime::dayText(asked.to);
    if (asked.spreadsheet) {
        HttpAnswer answer = HttpAnswer::text(200, report.table.spreadsheet());
        answer.contentType = "text/csv; charset=utf-8";
        answer.headers.emplace_back("Content-Disposition",
                                    "attachment; filename=\"" + asked.name + "-" + period + ".csv\"");
        return answer;
    }
    QJsonArray rows;
    const std::size_t shown = std::min(report.table.rows.size(), ReportsSection::kMostRowsShown);
    for (std::size_t row = 0; row < shown; ++row) {
        rows.append(texts(report.table.rows[row]));
    }
    const QJsonObject body{
        {QStringLiteral("colunas"), texts(report.table.columns)},
        {QStringLiteral("linhas"), rows},
        {QStringLiteral("total"), static_cast<qint64>(report.table.rows.size())},
        {QStringLiteral("de"), QString::fromStdString(audit::audittime::dayText(asked.from))},
        {QStringLiteral("ate"), QString::fromStdString(audit::audittime::dayText(asked.to))},
        {QStringLiteral("ignoradas"), static_cast<qint64>(report.skippedLines)},
        {QStringLiteral("lacunas"), texts(report.gaps)},
    };
    return jsonAnswer(200, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
}

}  // namespace

ReportsSection::ReportsSection(std::string recordFolder, audit::AuditTrail* record, host::SlotGuard guard)
    : folder_(std::move(recordFolder)), record_(record), guard_(std::move(guard)) {}

ReportsSection::~ReportsSection() = default;

bool ReportsSection::answer(const ApiRequest& request, const Respond& respond) {
    if (!request.path.starts_with(kPrefix) && request.path != "relatorios") {
        return false;
    }
    const std::string_view name =
        request.path.size() > kPrefix.size() ? request.path.substr(kPrefix.size()) : std::string_view();
    const std::optional<Kind> kind = kindOf(name);
    if (!kind) {
        respond(jsonError(404, "Relatório desconhecido: há nao-encontrados, terminais e historico-precos.",
                          "relatorio"));
        return true;
    }
    if (!request.isRead()) {
        respond(jsonError(405, "Os relatórios só são lidos."));
        return true;
    }
    HttpAnswer refusal;
    const std::optional<Asked> wanted = asked(request, *kind, name, refusal);
    if (!wanted) {
        respond(refusal);
        return true;
    }
    worker_.post([this, wanted = *wanted, respond] {
        std::shared_ptr<HttpAnswer> answer;
        try {
            if (record_ != nullptr) {
                record_->writer().flush();
            }
            answer = std::make_shared<HttpAnswer>(reportAnswer(wanted, made(folder_, wanted)));
        } catch (const std::exception& failure) {
            answer = std::make_shared<HttpAnswer>(
                jsonError(500, std::string("O registro não pôde ser lido: ") + failure.what()));
        }
        QMetaObject::invokeMethod(
            this, [this, answer, respond] { guard_ ? guard_([&] { respond(*answer); }) : respond(*answer); },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace consulta::webconsole
