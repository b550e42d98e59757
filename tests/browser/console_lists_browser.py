#!/usr/bin/env python3
"""The web console's Listas and Relatórios tabs in headless Chromium against the real server: a
gerente sends a CSV list from the browser and sees it applied, a TCP terminal (termsim) gets
the new price, a barcode nobody has is scanned and shows in the not-found report, and the
report's spreadsheet is downloaded. Both tabs are checked at a phone's width (no sideways
scroll of the page) and shot at a phone's and a PC's size into the folder given third.
   console_lists_browser.py SERVER TERMSIM DATA-FOLDER SCREENSHOT-FOLDER"""
import glob
import os
import re
import subprocess
import sys
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import Select, WebDriverWait

from console_browser import PASSWORD, SIZES, browser, sign_in, wait_for_line
import console_server  # noqa: E402

BARCODE = "7891000100103"
UNKNOWN = "7899999999991"
LIST_NAME = "precos-do-navegador.csv"


def browser_saving_into(downloads):
    driver = browser()
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def termsim(termsim_path, port, barcode):
    answer = subprocess.run([termsim_path, "query", "--port", str(port), barcode], text=True,
                            capture_output=True, timeout=30)
    return answer.stdout.strip()


def show_tab(driver, tab):
    driver.find_element(By.CSS_SELECTOR, f"#abas a[href='#{tab}']").click()
    WebDriverWait(driver, 10).until(expected_conditions.visibility_of_element_located((By.ID, tab)))


def check_phone_width(driver, shots, tab):
    """The page scrolls only up and down at a phone's width; a wide table scrolls in its box."""
    for size_name, (width, height) in SIZES.items():
        driver.set_window_size(width, height)
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(shots, f"console-{tab}-{size_name}.png"))
        if size_name == "telefone":
            page_width = driver.execute_script("return document.documentElement.scrollWidth")
            viewport = driver.execute_script("return document.documentElement.clientWidth")
            assert page_width <= viewport, (tab, page_width, viewport)
    driver.set_window_size(*SIZES["computador"])


def main():
    server, termsim_path, data, shots = sys.argv[1:5]
    os.makedirs(shots, exist_ok=True)
    running, log_path, _ = console_server.start(server, data)
    downloads = os.path.join(data, "baixados")
    os.makedirs(downloads)
    driver = None
    try:
        line = wait_for_line(log_path, "Console web em ", time.monotonic() + 30)
        port = int(line.split("https://127.0.0.1:", 1)[1].split("/", 1)[0])
        terminals = wait_for_line(log_path, "termlink: terminals' port ", time.monotonic() + 30)
        terminal_port = int(terminals.split("port ", 1)[1].split(" ", 1)[0])
        address = f"https://localhost:{port}/"
        driver = browser_saving_into(downloads)
        sign_in(driver, address, PASSWORD)
        WebDriverWait(driver, 10).until(expected_conditions.presence_of_element_located((By.ID, "sair")))

        # The list from the browser: the shop's first whole list replaces the demo products.
        show_tab(driver, "listas")
        list_path = os.path.join(data, LIST_NAME)
        with open(list_path, "w", encoding="utf-8", newline="") as list_file:
            list_file.write(f"BarCode;Produto;Preco\r\n{BARCODE};CAFE TORRADO 500G;18,75\r\n")
        driver.find_element(By.ID, "lista-arquivo").send_keys(list_path)
        driver.find_element(By.ID, "lista-enviar").click()
        WebDriverWait(driver, 20).until(expected_conditions.text_to_be_present_in_element(
            (By.ID, "aviso-lista"), f"Importado {LIST_NAME}: 1 produto"))
        WebDriverWait(driver, 10).until(expected_conditions.text_to_be_present_in_element(
            (By.CSS_SELECTOR, "#ultimas-listas li.aplicada"), LIST_NAME))
        assert os.listdir(os.path.join(data, "importar", "processados")), "the list was not moved"
        found = termsim(termsim_path, terminal_port, BARCODE)
        assert found.startswith("FOUND\tCAFE TORRADO 500G\t") and re.search(r"18[.,]75", found), found

        # A scan nobody answers, in today's not-found report on screen and in its spreadsheet.
        assert termsim(termsim_path, terminal_port, UNKNOWN) == "NOTFOUND"
        check_phone_width(driver, shots, "listas")
        show_tab(driver, "relatorios")
        Select(driver.find_element(By.ID, "relatorio-tipo")).select_by_value("nao-encontrados")
        driver.find_element(By.ID, "relatorio-mostrar").click()
        WebDriverWait(driver, 10).until(expected_conditions.text_to_be_present_in_element(
            (By.CSS_SELECTOR, "#tabela-relatorio tbody"), UNKNOWN))
        cells = [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, "#tabela-relatorio tbody tr:first-child td")]
        assert cells[:2] == [UNKNOWN, "1"], cells
        check_phone_width(driver, shots, "relatorios")
        driver.find_element(By.ID, "relatorio-planilha").click()
        deadline = time.monotonic() + 20
        sheets = []
        while time.monotonic() < deadline and not sheets:
            sheets = glob.glob(os.path.join(downloads, "nao-encontrados-*.csv"))
            time.sleep(0.2)
        assert sheets, os.listdir(downloads)
        with open(sheets[0], "rb") as sheet:
            text = sheet.read()
        assert text.startswith(b"\xef\xbb\xbfC\xc3\xb3digo;Vezes;Primeira;\xc3\x9altima;Terminais\r\n"), text
        assert f"\r\n{UNKNOWN};1;".encode() in text, text

        with open(log_path, encoding="utf-8") as log:
            log_text = log.read()
        assert f"Console web: ana enviou a lista {LIST_NAME}" in log_text, log_text
        print("console lists browser: 1 passed, 0 failed")
    finally:
        if driver is not None:
            driver.quit()
        console_server.end(running)


if __name__ == "__main__":
    main()
