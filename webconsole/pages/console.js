'use strict';
// What every part of the page shares: its calls to the API, the tabs, the role's controls.
// Every change is sent with the session's token against cross-site requests.
const csrf = document.querySelector('meta[name="csrf-token"]').content;
// Controls marked `so-gerente` are only there for a gerente; the API refuses an operador anyway.
const isManager = document.body.dataset.papel === 'gerente';

function send(path, body) {
  return fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
    body: JSON.stringify(body || {}),
    credentials: 'same-origin',
  });
}

// A call under /api/: the answer's JSON, or an Error whose message is the server's own.
async function api(method, path, body) {
  const options = { method, credentials: 'same-origin', headers: {} };
  if (method !== 'GET' && method !== 'HEAD') {
    options.headers['X-CSRF-Token'] = csrf;
  }
  if (body instanceof Blob || body instanceof ArrayBuffer) {
    options.body = body;
  } else if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const answer = await fetch('/api/' + path, options);
  if (answer.status === 401) {
    location.assign('/');
  }
  const type = answer.headers.get('Content-Type') || '';
  const result = type.startsWith('application/json') ? await answer.json().catch(() => null) : null;
  if (!answer.ok) {
    const error = new Error((result && result.mensagem) || 'Erro ' + answer.status);
    error.status = answer.status;
    error.field = result && result.campo;
    throw error;
  }
  return result;
}

// An element with text only: what the server sends is never taken as markup.
function element(tag, text, className) {
  const made = document.createElement(tag);
  if (text !== undefined && text !== null) {
    made.textContent = String(text);
  }
  if (className) {
    made.className = className;
  }
  return made;
}

// The tab named in the address shows; the others are hidden. Each part hears when it shows.
const tabListeners = {};
function onTabShown(id, listener) {
  (tabListeners[id] = tabListeners[id] || []).push(listener);
}
function showTab() {
  const wanted = (location.hash || '#monitor').slice(1);
  const tabs = document.querySelectorAll('section.aba');
  const id = Array.from(tabs).some((tab) => tab.id === wanted) ? wanted : 'monitor';
  tabs.forEach((tab) => { tab.hidden = tab.id !== id; });
  document.querySelectorAll('#abas a').forEach((link) => {
    link.classList.toggle('atual', link.getAttribute('href') === '#' + id);
  });
  (tabListeners[id] || []).forEach((listener) => listener());
}
window.addEventListener('hashchange', showTab);
// After every part has registered (the scripts are deferred, in order).
window.addEventListener('DOMContentLoaded', () => {
  if (!isManager) {
    document.querySelectorAll('.so-gerente').forEach((control) => control.remove());
  }
  showTab();
});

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
