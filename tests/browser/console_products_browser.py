#!/usr/bin/env python3
"""The console's Produtos tab in headless Chromium against the real server: a gerente finds a
product, changes its price, and a TCP terminal (termsim query) and the kiosk page answer the new
price; a description that looks like markup stays text; an operador sees no change controls and
the API refuses a change from that session (403). Screenshots of the tab at a phone's and a PC's
size go to the folder given as the fourth argument.
   console_products_browser.py SERVER TERMSIM DATA-FOLDER SCREENSHOT-FOLDER"""
import os
import re
import subprocess
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

import console_browser  # the same headless Chromium as the console's other browser test
import console_server  # noqa: E402

PASSWORD = "segredo123"
SIZES = {"telefone": (390, 844), "computador": (1366, 768)}
NEW_PRICE = "43,21"
MARKUP = "<b>LEITE</b>&amp;"


def browser():
    driver = console_browser.browser()
    driver.set_script_timeout(15)
    return driver


def sign_in(driver, address, name):
    driver.get(address)
    driver.find_element(By.ID, "usuario").send_keys(name)
    driver.find_element(By.ID, "senha").send_keys(PASSWORD)
    driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    WebDriverWait(driver, 10).until(expected_conditions.presence_of_element_located((By.ID, "sair")))


def open_products(driver, address):
    driver.get(address + "#produtos")
    WebDriverWait(driver, 10).until(
        expected_conditions.presence_of_element_located((By.CSS_SELECTOR, "#produtos-tabela tbody tr")))


def search(driver, words):
    box = driver.find_element(By.ID, "produtos-texto")
    box.clear()
    box.send_keys(words + "\n")
    WebDriverWait(driver, 10).until(
        lambda d: d.find_element(By.ID, "produtos-total").text not in ("", "Procurando..."))


def first_row(driver):
    return [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, "#produtos-tabela tbody tr:first-child td")]


def set_field(driver, element_id, text):
    field = driver.find_element(By.ID, element_id)
    field.clear()
    field.send_keys(text)


def save(driver):
    driver.find_element(By.ID, "produtos-gravar").click()
    WebDriverWait(driver, 10).until(
        expected_conditions.text_to_be_present_in_element((By.ID, "produtos-aviso"), "Produto gravado"))


def shows_price(text):
    return re.search(r"43[.,]21\b", text) is not None


def api_status(driver, method, path, body):
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const csrf = document.querySelector('meta[name="csrf-token"]').content;
        fetch('/api/' + arguments[1], {method: arguments[0], credentials: 'same-origin',
              headers: {'Content-Type': 'application/json', 'X-CSRF-Token': csrf},
              body: JSON.stringify(arguments[2])}).then(r => done(r.status), e => done(String(e)));
        """, method, path, body)


def shoot(driver, folder, name):
    for size_name, (width, height) in SIZES.items():
        driver.set_window_size(width, height)
        driver.execute_script("window.scrollTo(0, 0)")
        overflow = driver.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
        assert overflow <= 0, f"{name} at {size_name}: {overflow} pixels wider than the window"
        driver.save_screenshot(os.path.join(folder, f"console-{name}-{size_name}.png"))


def change_price_as_manager(driver, address, termsim, terminal_port, web_port, shots):
    sign_in(driver, address, "ana")
    open_products(driver, address)
    code = first_row(driver)[0]
    search(driver, code)
    assert first_row(driver)[0] == code, first_row(driver)
    driver.find_element(By.CSS_SELECTOR, "#produtos-tabela tbody tr").click()
    WebDriverWait(driver, 10).until(expected_conditions.visibility_of_element_located((By.ID, "produtos-edicao")))
    assert driver.find_element(By.ID, "produtos-codigo").get_attribute("value") == code
    set_field(driver, "produtos-preco", "abc")
    driver.find_element(By.ID, "produtos-gravar").click()
    WebDriverWait(driver, 10).until(
        expected_conditions.text_to_be_present_in_element((By.ID, "produtos-aviso"), "não é um preço"))
    assert driver.switch_to.active_element.get_attribute("id") == "produtos-preco"
    set_field(driver, "produtos-preco", NEW_PRICE)
    save(driver)
    WebDriverWait(driver, 10).until(lambda d: shows_price(first_row(d)[2]))
    shoot(driver, shots, "produtos")

    answer = subprocess.run([termsim, "query", "--port", str(terminal_port), code], text=True,
                            capture_output=True, timeout=30)
    assert shows_price(answer.stdout), (answer.stdout, answer.stderr)

    # The kiosk page, on the web terminals' port, as a scanner types.
    driver.get(f"http://127.0.0.1:{web_port}/")
    WebDriverWait(driver, 10).until(lambda d: d.execute_script("return document.body.dataset.screen") == "idle")
    ActionChains(driver).send_keys(code).send_keys(Keys.ENTER).perform()
    WebDriverWait(driver, 10).until(lambda d: shows_price(d.find_element(By.ID, "price").text))

    # A description that looks like markup is shown as the text it is.
    open_products(driver, address)
    search(driver, code)
    driver.find_element(By.CSS_SELECTOR, "#produtos-tabela tbody tr").click()
    set_field(driver, "produtos-descricao", MARKUP)
    save(driver)
    WebDriverWait(driver, 10).until(lambda d: first_row(d)[1] == MARKUP)
    assert not driver.find_elements(By.CSS_SELECTOR, "#produtos b")
    driver.find_element(By.ID, "sair").click()
    WebDriverWait(driver, 10).until(expected_conditions.presence_of_element_located((By.ID, "usuario")))
    return code


def look_as_operator(driver, address, code):
    sign_in(driver, address, "bia")
    open_products(driver, address)
    for control in ("produtos-incluir", "produtos-edicao", "produtos-gravar", "produtos-excluir"):
        assert not driver.find_elements(By.ID, control), control
    search(driver, code)
    assert shows_price(first_row(driver)[2]), first_row(driver)
    driver.find_element(By.CSS_SELECTOR, "#produtos-tabela tbody tr").click()
    assert not driver.find_elements(By.CSS_SELECTOR, "#produtos form:not(#produtos-busca)")
    shoot(driver, os.environ["SHOTS"], "produtos-operador")
    assert api_status(driver, "PUT", "produtos/" + code, {"descricao": "X", "preco": 1}) == 403
    assert api_status(driver, "DELETE", "produtos/" + code, None) == 403


def recorded_changes(data, code, deadline):
    """The shop's record's change lines of `code`, once both changes are written (the record's
    writer writes a second at a time)."""
    while True:
        record = ""
        for day in os.listdir(os.path.join(data, "registro")):
            with open(os.path.join(data, "registro", day), encoding="utf-8-sig", errors="replace") as lines:
                record += lines.read()
        changes = [line for line in record.splitlines() if f";{code};" in line and ";produto alterado;" in line]
        if len(changes) >= 2 or time.monotonic() > deadline:
            return changes
        time.sleep(0.2)


def main():
    server, termsim, data, shots = sys.argv[1:5]
    os.makedirs(shots, exist_ok=True)
    os.environ["SHOTS"] = shots
    running, log_path, _ = console_server.start(
        server, data, users=(("ana", "gerente"), ("bia", "operador")), TERMLINK_WEB_PORT="any")
    driver = None
    try:
        console_port = console_server.console_port(log_path)
        terminal_port = console_server.terminal_port(log_path)
        web_port = console_server.number_in_log(log_path, r"web port (\d+)")
        address = f"https://localhost:{console_port}/"
        driver = browser()
        code = change_price_as_manager(driver, address, termsim, terminal_port, web_port, shots)
        look_as_operator(driver, address, code)
        changes = recorded_changes(data, code, time.monotonic() + 10)
        assert len(changes) == 2 and all(";ana;" in line for line in changes), changes
        print("console products browser: 1 passed, 0 failed")
    finally:
        if driver is not None:
            driver.quit()
        console_server.end(running)


if __name__ == "__main__":
    main()
