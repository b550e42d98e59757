#!/usr/bin/env python3
"""The web console's Monitor and Terminais tabs in headless Chromium against the real server and
termsim: a log line written after the page opened arrives by itself, a message sent from the page
reaches a listening terminal, the service is stopped and started from the page, and the record
names who did it. Screenshots at a phone's and a PC's size go to the folder given last.
   console_monitor_browser.py SERVER TERMSIM DATA-FOLDER SCREENSHOT-FOLDER"""
import os
import subprocess
import sys
import threading
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import Select, WebDriverWait

from console_browser import PASSWORD, SIZES, browser, sign_in, wait_for_line
import console_server  # noqa: E402


def text_in(driver, element_id, text, seconds=15):
    WebDriverWait(driver, seconds).until(
        expected_conditions.text_to_be_present_in_element((By.ID, element_id), text))


def fits_the_width(driver, width):
    return driver.execute_script("return document.documentElement.scrollWidth") <= width


def shoot(driver, folder, name):
    for size_name, (width, height) in SIZES.items():
        driver.set_window_size(width, height)
        time.sleep(0.2)
        assert fits_the_width(driver, width), (name, size_name)
        driver.save_screenshot(os.path.join(folder, f"console-{name}-{size_name}.png"))


class Listener:
    """`termsim listen`, its lines gathered as they come."""

    def __init__(self, termsim, port, seconds):
        self.process = subprocess.Popen([termsim, "listen", "--for", str(seconds), "--port", str(port)],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def wait_for(self, wanted, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if wanted in self.lines:
                return
            time.sleep(0.1)
        raise AssertionError(f"termsim listen printed {self.lines}, not {wanted!r}")

    def end(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=30)


def main():
    server, termsim, data, shots = sys.argv[1:5]
    os.makedirs(shots, exist_ok=True)
    running, log_path, _ = console_server.start(server, data)
    driver = None
    listener = None
    try:
        deadline = time.monotonic() + 30
        line = wait_for_line(log_path, "Console web em ", deadline)
        address = "https://localhost:" + line.split("https://127.0.0.1:", 1)[1].split("/", 1)[0] + "/"
        terminals_port = wait_for_line(log_path, "termlink: terminals' port ", deadline).split()[3]
        driver = browser()
        sign_in(driver, address, PASSWORD)
        WebDriverWait(driver, 10).until(expected_conditions.presence_of_element_located((By.ID, "sair")))

        # The kept lines come first (this very sign-in among them), then what happens after.
        text_in(driver, "atividade", "Console web: ana entrou de 127.0.0.1")
        text_in(driver, "estado-servico", "Serviço: ativo")
        assert driver.find_element(By.ID, "iniciar-parar").text == "Parar"
        subprocess.run([termsim, "query", "--port", terminals_port, "0000000000000"], check=True,
                       capture_output=True, timeout=30)
        text_in(driver, "atividade", "0000000000000|PRODUTO NAO ENCONTRADO")
        shoot(driver, shots, "monitor")

        listener = Listener(termsim, terminals_port, 60)
        driver.find_element(By.CSS_SELECTOR, "#abas a[href='#terminais']").click()
        text_in(driver, "resumo-terminais", "1 terminal conectado.")
        row = driver.find_elements(By.CSS_SELECTOR, "#lista-terminais tbody tr")
        assert len(row) == 1 and row[0].text.startswith("127.0.0.1"), [each.text for each in row]
        assert "TCP" in row[0].text, row[0].text
        socket = row[0].find_elements(By.TAG_NAME, "td")[1].text
        driver.find_element(By.ID, "linha1").send_keys("OFERTA DO DIA")
        driver.find_element(By.ID, "linha2").send_keys("CAFÉ 9,90")
        tempo = driver.find_element(By.ID, "tempo")
        tempo.clear()
        tempo.send_keys("5")
        Select(driver.find_element(By.ID, "destino")).select_by_value(socket)
        shoot(driver, shots, "terminais")
        driver.find_element(By.CSS_SELECTOR, "#enviar-mensagem button[type=submit]").click()
        text_in(driver, "aviso-mensagem", "Mensagem enviada a 1 terminal.")
        listener.wait_for("MESSAGE\tOFERTA DO DIA\tCAFÉ 9,90\t5", 15)
        # The page's limit on a line, and the window's text for a time that is no number.
        assert driver.find_element(By.ID, "linha1").get_attribute("maxlength") == "20"
        tempo.clear()
        tempo.send_keys("quatro")
        driver.find_element(By.CSS_SELECTOR, "#enviar-mensagem button[type=submit]").click()
        text_in(driver, "aviso-mensagem", "''quatro'' is not a valid integer value.")
        listener.end()
        listener = None

        driver.find_element(By.CSS_SELECTOR, "#abas a[href='#monitor']").click()
        driver.find_element(By.ID, "iniciar-parar").click()
        text_in(driver, "estado-servico", "Serviço: parado")
        text_in(driver, "atividade", "Servidor interrompido.")
        assert driver.find_element(By.ID, "iniciar-parar").text == "Iniciar"
        result = subprocess.run([termsim, "query", "--port", terminals_port, "--timeout", "2", "1"],
                                capture_output=True, timeout=30)
        assert result.returncode != 0, result  # nobody answers while stopped
        driver.find_element(By.ID, "iniciar-parar").click()
        text_in(driver, "estado-servico", "Serviço: ativo")
        text_in(driver, "atividade", "Servidor inicializado com sucesso.")
        # Started again on a port the system picks anew, which the log names.
        restarted_port = None
        for _ in range(100):
            with open(log_path, encoding="utf-8", errors="replace") as log:
                ports = [each.split()[3] for each in log if each.startswith("termlink: terminals' port ")]
            if len(ports) == 2:
                restarted_port = ports[1]
                break
            time.sleep(0.1)
        assert restarted_port, "no second terminals' port in the log"
        subprocess.run([termsim, "query", "--port", restarted_port, "1"], check=True, capture_output=True,
                       timeout=30)

        console_server.end(running)  # the record is whole once the run has ended
        record = ""
        for day in sorted(os.listdir(os.path.join(data, "registro"))):
            with open(os.path.join(data, "registro", day), encoding="utf-8-sig") as lines:
                record += lines.read()
        for event in ("mensagem enviada", "serviço parado", "serviço iniciado"):
            authored = [each for each in record.splitlines() if f";{event};" in each and ";ana;" in each]
            assert authored, (event, record)
        print("console monitor browser: 1 passed, 0 failed")
    finally:
        if listener is not None:
            listener.end()
        if driver is not None:
            driver.quit()
        console_server.end(running)


if __name__ == "__main__":
    main()
