'use strict';
// Every change is sent with the session's token against cross-site requests.
const csrf = document.querySelector('meta[name="csrf-token"]').content;

function send(path, body) {
  return fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
    body: JSON.stringify(body || {}),
    credentials: 'same-origin',
  });
}

document.getElementById('sair').addEventListener('click', async () => {
  await send('/sair');
  location.assign('/');
});

document.getElementById('trocar-senha').addEventListener('submit', async (event) => {
  event.preventDefault();
  const form = event.target;
  const notice = document.getElementById('aviso-senha');
  notice.classList.remove('ok');
  if (form.nova.value !== form.repetida.value) {
    notice.textContent = 'As duas novas senhas não são iguais.';
    return;
  }
  const answer = await send('/conta/senha', { atual: form.atual.value, nova: form.nova.value });
  const result = await answer.json().catch(() => ({ mensagem: 'Erro ' + answer.status }));
  notice.textContent = result.mensagem;
  if (answer.ok) {
    notice.classList.add('ok');
    form.reset();
    setTimeout(() => location.assign('/'), 1500);
  }
});
