#include "webconsole/ShopMetrics.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "audit/AuditTrail.h"
#include "catalogue/ChangeJournal.h"
#include "host/ImportFolder.h"
#include "host/ProductSession.h"
#include "host/ProgramWiring.h"
#include "link/TerminalLink.h"
#include "service/AnswerStatistics.h"
#include "service/TerminalService.h"

namespace consulta::webconsole {

namespace {

std::string number(double value) {
    char text[32];
    const auto written = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed);
    return std::string(text, written.ptr);
}

class MetricsText {
public:
    // The HELP and TYPE lines that open a metric.
    void open(std::string_view name, std::string_view type, std::string_view help) {
        text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
        text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }
    void sample(std::string_view name, std::string_view labels, const std::string& value) {
        text_.append(name);
        if (!labels.empty()) {
            text_.append("{").append(labels).append("}");
        }
        text_.append(" ").append(value).append("\n");
    }
    void sample(std::string_view name, std::string_view labels, std::uint64_t value) {
        sample(name, labels, std::to_string(value));
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

}  // namespace

std::string metricsText(const ShopControls& shop) {
    MetricsText out;
    const service::AnswerStatistics& answers = shop.service.answerStatistics();
    out.open("consulta_precos_respostas_total", "counter",
             "Consultas dos terminais respondidas nesta execução.");
    out.sample("consulta_precos_respostas_total", {}, answers.answers());
    out.open("consulta_precos_nao_encontrados_total", "counter",
             "Consultas respondidas com produto não encontrado nesta execução.");
    out.sample("consulta_precos_nao_encontrados_total", {}, answers.notFound());

    constexpr std::string_view kLatency = "consulta_precos_resposta_segundos";
    out.open(
        kLatency, "histogram",
        "Tempo do serviço por consulta, de tirar o código da fila do link até a resposta entregue a ele.");
    const std::string bucket = std::string(kLatency) + "_bucket";
    for (std::size_t bound = 0; bound < service::AnswerStatistics::kBucketBounds.size(); ++bound) {
        out.sample(bucket, "le=\"" + number(service::AnswerStatistics::kBucketBounds[bound]) + "\"",
                   answers.atMost(bound));
    }
    out.sample(bucket, "le=\"+Inf\"", answers.answers());
    out.sample(std::string(kLatency) + "_sum", {}, number(answers.totalSeconds()));
    out.sample(std::string(kLatency) + "_count", {}, answers.answers());

    out.open("consulta_precos_servico_ativo", "gauge", "1 enquanto o serviço dos terminais está iniciado.");
    out.sample("consulta_precos_servico_ativo", {}, shop.service.running() ? 1U : 0U);
    // By kind, as the link knows each: one question a listed terminal, at a scrape, never at a query.
    std::size_t tcpTerminals = 0;
    std::size_t webTerminals = 0;
    if (shop.service.running()) {
        for (const link::ConnectedTerminal& terminal : shop.service.listedTerminals()) {
            const std::optional<link::TerminalDetails> details = shop.link.terminalDetails(
                static_cast<std::uint16_t>(static_cast<std::uint32_t>(terminal.socket)));
            ++(details && details->kind == link::TerminalDetails::Kind::Web ? webTerminals : tcpTerminals);
        }
    }
    out.open("consulta_precos_terminais_conectados", "gauge",
             "Terminais conectados por tipo, como a lista de terminais os mostra (refeita a cada 3 s).");
    out.sample("consulta_precos_terminais_conectados", "tipo=\"tcp\"", tcpTerminals);
    out.sample("consulta_precos_terminais_conectados", "tipo=\"web\"", webTerminals);

    const host::ImportFolder::Tally& lists = shop.wiring.importFolder().tally();
    out.open("consulta_precos_listas_total", "counter",
             "Listas da pasta importar/ nesta execução, por situação.");
    out.sample("consulta_precos_listas_total", "situacao=\"aplicada\"", lists.applied);
    out.sample("consulta_precos_listas_total", "situacao=\"recusada\"", lists.refused);

    out.open("consulta_precos_registro_linhas_perdidas_total", "counter",
             "Linhas do registro da loja que não puderam ser gravadas nesta execução.");
    out.sample("consulta_precos_registro_linhas_perdidas_total", {},
               shop.session.record().writer().linesLost());
    const catalogue::ChangeJournal* journal = shop.session.journal();
    out.open("consulta_precos_diario_bytes", "gauge",
             "Tamanho do diário de alterações desde a última gravação do arquivo de produtos.");
    out.sample("consulta_precos_diario_bytes", {}, journal != nullptr ? journal->sizeInBytes() : 0U);
    return out.take();
}

}  // namespace consulta::webconsole
