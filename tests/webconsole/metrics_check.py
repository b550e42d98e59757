#!/usr/bin/env python3
"""GET /metrics of the real server as a chain's monitoring scrapes it: after a list applied and
one refused, a found and a not-found query from termsim and a terminal left connected, the
numbers say so. With --promtool PATH the text is also checked by Prometheus's own tool, and with
--keep FILE it is kept there.
   metrics_check.py SERVER TERMSIM DATA-FOLDER [--promtool PATH] [--keep FILE]"""
import argparse
import os
import re
import shutil
import ssl
import subprocess
import time
import urllib.request

DEADLINE_SECONDS = 30


def wait_for(what, check):
    deadline = time.monotonic() + DEADLINE_SECONDS
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError(f"no {what} within {DEADLINE_SECONDS} s")


def text_of(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def scrape(port):
    # The console's own certificate is self-signed: not checked here.
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    with urllib.request.urlopen(f"https://127.0.0.1:{port}/metrics", context=context, timeout=10) as answer:
        assert answer.headers["Content-Type"] == "text/plain; version=0.0.4; charset=utf-8", answer.headers
        return answer.read().decode("utf-8")


def value(metrics, sample):
    match = re.search("^" + re.escape(sample) + r" (\S+)$", metrics, re.MULTILINE)
    assert match, (sample, metrics)
    return float(match.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("termsim")
    parser.add_argument("data")
    parser.add_argument("--promtool")
    parser.add_argument("--keep")
    arguments = parser.parse_args()
    shutil.rmtree(arguments.data, ignore_errors=True)
    os.makedirs(os.path.join(arguments.data, "importar"))
    environment = dict(os.environ, CONSULTA_CONSOLE_PORT="any", TERMLINK_PORT="0", TERMLINK_BIND="127.0.0.1",
                       TERMLINK_WEB_PORT="0", LC_ALL="C.UTF-8", CONSULTA_IMPORT_SETTLE_SECONDS="0")
    log_path = os.path.join(arguments.data, "server.log")
    errors_path = os.path.join(arguments.data, "server.err")
    with open(log_path, "w", encoding="utf-8") as log, open(errors_path, "w", encoding="utf-8") as errors:
        running = subprocess.Popen([arguments.server, "--data", arguments.data], stdout=log, stderr=errors,
                                   env=environment)
    listener = None
    try:
        console = int(wait_for("console line", lambda: re.search(r"Console web em https://[^:]+:(\d+)/",
                                                                   text_of(log_path))).group(1))
        terminals = int(wait_for("terminals' port", lambda: re.search(r"termlink: terminals' port (\d+)",
                                                                      text_of(errors_path))).group(1))
        header = "BarCode;Produto;Preco\r\n"
        for name, body in (("boa.csv", header + "2000000000015;CAFE;12,90\r\n"),
                           ("ruim.csv", header + "2000000000015;CAFE;doze\r\n")):
            part = os.path.join(arguments.data, name + ".part")
            with open(part, "w", encoding="utf-8") as file:
                file.write(body)
            os.rename(part, os.path.join(arguments.data, "importar", name))
            wait_for(f"line for {name}", lambda name=name: re.search(r"(Importado|Recusado) " + re.escape(name),
                                                                     text_of(log_path)))
        assert "Importado boa.csv" in text_of(log_path) and "Recusado ruim.csv" in text_of(log_path)

        answers = subprocess.run([arguments.termsim, "query", "--port", str(terminals), "2000000000015",
                                  "7890000000000"], capture_output=True, text=True, check=True, timeout=30)
        assert "CAFE" in answers.stdout, answers.stdout
        listener = subprocess.Popen([arguments.termsim, "listen", "--port", str(terminals), "--for", "60"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        metrics = wait_for("connected terminal",
                           lambda: (lambda text: text if value(text, 'consulta_precos_terminais_conectados{tipo="tcp"}') == 1
                                    else None)(scrape(console)))
        expected = {
            "consulta_precos_respostas_total": 2,
            "consulta_precos_nao_encontrados_total": 1,
            'consulta_precos_resposta_segundos_bucket{le="+Inf"}': 2,
            "consulta_precos_resposta_segundos_count": 2,
            'consulta_precos_listas_total{situacao="aplicada"}': 1,
            'consulta_precos_listas_total{situacao="recusada"}': 1,
            "consulta_precos_registro_linhas_perdidas_total": 0,
            "consulta_precos_servico_ativo": 1,
            'consulta_precos_terminais_conectados{tipo="web"}': 0,
        }
        for sample, wanted in expected.items():
            assert value(metrics, sample) == wanted, (sample, metrics)
        # The list's change is journaled until the next save.
        assert value(metrics, "consulta_precos_diario_bytes") > 0, metrics
        assert value(metrics, "consulta_precos_resposta_segundos_sum") >= 0, metrics
        if arguments.keep:
            with open(arguments.keep, "w", encoding="utf-8") as kept:
                kept.write(metrics)
        if arguments.promtool:
            checked = subprocess.run([arguments.promtool, "check", "metrics"], input=metrics, text=True,
                                     capture_output=True)
            assert checked.returncode == 0 and not checked.stdout.strip() and not checked.stderr.strip(), (
                checked.stdout, checked.stderr)
            print("promtool check metrics: clean")
        print("metrics check: 1 passed, 0 failed")
    finally:
        if listener is not None:
            listener.terminate()
            listener.wait(timeout=30)
        running.terminate()
        running.wait(timeout=30)


if __name__ == "__main__":
    main()
