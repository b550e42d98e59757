#!/usr/bin/env python3
"""The web console in headless Chromium against the real server: the first user made with the
server's command, the certificate's fingerprint compared with the log's, the sign-in with a
wrong and a right password, the password changed from the account form, and the sign-out.
Screenshots at a phone's and a PC's size go to the folder given as the third argument.
   console_browser.py SERVER DATA-FOLDER SCREENSHOT-FOLDER"""
import os
import shutil
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

PASSWORD = "segredo123"
NEW_PASSWORD = "outrasenha1"
SIZES = {"telefone": (390, 844), "computador": (1366, 768)}


def browser():
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                     "--hide-scrollbars", "--force-device-scale-factor=1", "--lang=pt-BR",
                     "--ignore-certificate-errors"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    driver.set_page_load_timeout(20)
    return driver


def wait_for_line(log_path, prefix, deadline):
    while time.monotonic() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            for line in log:
                if line.startswith(prefix):
                    return line.rstrip("\n")
        time.sleep(0.1)
    raise AssertionError(f"no line starting with {prefix!r} in {log_path}")


def sign_in(driver, address, password):
    driver.get(address)
    driver.find_element(By.ID, "usuario").send_keys("ana")
    driver.find_element(By.ID, "senha").send_keys(password)
    driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()


def shoot(driver, folder, name):
    for size_name, (width, height) in SIZES.items():
        driver.set_window_size(width, height)
        driver.save_screenshot(os.path.join(folder, f"console-{name}-{size_name}.png"))


def main():
    server, data, shots = sys.argv[1:4]
    os.makedirs(shots, exist_ok=True)
    shutil.rmtree(data, ignore_errors=True)  # a first start each run: no certificate, no user
    os.makedirs(data)
    # Ports the system picks: the console's is read from the log's line.
    environment = dict(os.environ, CONSULTA_CONSOLE_PORT="any", TERMLINK_PORT="0",
                       TERMLINK_BIND="127.0.0.1", TERMLINK_WEB_PORT="0", LC_ALL="C.UTF-8")
    log_path = os.path.join(data, "server.log")
    with open(log_path, "w", encoding="utf-8") as log:
        running = subprocess.Popen([server, "--data", data], stdout=log, stderr=subprocess.STDOUT,
                                   env=environment)
    driver = None
    try:
        line = wait_for_line(log_path, "Console web em ", time.monotonic() + 30)
        port = int(line.split("https://127.0.0.1:", 1)[1].split("/", 1)[0])
        address = f"https://localhost:{port}/"
        driver = browser()
        driver.get(address)
        assert "--add-user NOME --role gerente" in driver.page_source, driver.page_source
        shoot(driver, shots, "sem-usuarios")

        subprocess.run([server, "--data", data, "--add-user", "ana", "--role", "gerente"],
                       input=PASSWORD + "\n", text=True, check=True, env=environment, capture_output=True)
        fingerprint = subprocess.run(["openssl", "x509", "-in", os.path.join(data, "console.crt"), "-noout",
                                      "-fingerprint", "-sha256"], text=True, check=True,
                                     capture_output=True).stdout.strip().split("=", 1)[1]
        assert line.endswith(f"(certificado SHA-256 {fingerprint})"), (line, fingerprint)

        driver.get(address)
        shoot(driver, shots, "entrar")
        sign_in(driver, address, "errada")
        WebDriverWait(driver, 10).until(
            expected_conditions.text_to_be_present_in_element((By.CSS_SELECTOR, ".aviso"), "Usuário ou senha incorretos."))
        sign_in(driver, address, PASSWORD)
        WebDriverWait(driver, 10).until(expected_conditions.presence_of_element_located((By.ID, "sair")))
        assert "ana (gerente)" in driver.find_element(By.CSS_SELECTOR, ".quem").text
        cookie = driver.get_cookie("__Host-cp_sessao")
        assert cookie and cookie["secure"] and cookie["httpOnly"] and cookie["sameSite"] == "Strict", cookie
        driver.find_element(By.CSS_SELECTOR, "#abas a[href='#conta']").click()
        WebDriverWait(driver, 10).until(expected_conditions.visibility_of_element_located((By.ID, "atual")))
        shoot(driver, shots, "conta")

        driver.find_element(By.ID, "atual").send_keys(PASSWORD)
        driver.find_element(By.ID, "nova").send_keys(NEW_PASSWORD)
        driver.find_element(By.ID, "repetida").send_keys(NEW_PASSWORD)
        driver.find_element(By.CSS_SELECTOR, "#trocar-senha button").click()
        WebDriverWait(driver, 10).until(
            expected_conditions.text_to_be_present_in_element((By.ID, "aviso-senha"), "Senha trocada."))
        WebDriverWait(driver, 10).until(expected_conditions.presence_of_element_located((By.ID, "usuario")))

        sign_in(driver, address, NEW_PASSWORD)
        WebDriverWait(driver, 10).until(expected_conditions.presence_of_element_located((By.ID, "sair")))
        driver.find_element(By.ID, "sair").click()
        WebDriverWait(driver, 10).until(expected_conditions.presence_of_element_located((By.ID, "usuario")))
        assert driver.get_cookie("__Host-cp_sessao") is None
        with open(log_path, encoding="utf-8") as log:
            text = log.read()
        for expected in ("Console web: entrada recusada para ana de 127.0.0.1", "Console web: ana entrou de 127.0.0.1",
                         "Console web: ana trocou a própria senha", "Console web: ana saiu"):
            assert expected in text, (expected, text)
        assert PASSWORD not in text and NEW_PASSWORD not in text
        print("console browser: 1 passed, 0 failed")
    finally:
        if driver is not None:
            driver.quit()
        running.terminate()
        running.wait(timeout=30)


if __name__ == "__main__":
    main()
