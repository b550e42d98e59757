'use strict';
// The monitor tab: the activity log as the program writes it, pushed by the server (the last
// lines first, then each new one), and the service's state with its start and stop.
(() => {
  const shownLines = 1000;  // as many as the server keeps: each new line drops the oldest
  const box = document.getElementById('atividade');
  const state = document.getElementById('estado-servico');
  const toggle = document.getElementById('iniciar-parar');  // gone for an operador
  const notice = document.getElementById('aviso-monitor');
  let running = null;

  function showState(active) {
    running = active;
    state.textContent = active ? 'Serviço: ativo' : 'Serviço: parado';
    state.classList.toggle('ativo', active);
    if (toggle) {
      toggle.textContent = active ? 'Parar' : 'Iniciar';
      toggle.disabled = false;
    }
  }

  function addLine(text) {
    const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
    box.append(element('div', text));
    if (box.childElementCount > shownLines) {
      box.firstElementChild.remove();
    }
    if (atEnd) {
      box.scrollTop = box.scrollHeight;
    }
  }

  function follow() {
    const events = new EventSource('/api/monitor/eventos');
    // Coming back, the browser says which line it has and only those after it come; "inicio"
    // says the lines that follow are the log's from its start: the box starts afresh.
    events.addEventListener('open', () => { notice.textContent = ''; });
    events.addEventListener('inicio', () => box.replaceChildren());
    events.addEventListener('linha', (event) => addLine(event.data));
    events.addEventListener('servico', (event) => showState(JSON.parse(event.data).ativo));
    events.addEventListener('error', () => {
      if (events.readyState === EventSource.CLOSED) {
        // Refused (the session ended, or too many monitors): the API says why; 401 signs in again.
        notice.textContent = 'A atividade parou de chegar.';
        api('GET', 'servico')
          .then(() => setTimeout(follow, 5000))
          .catch((error) => { notice.textContent = error.message; });
      } else {
        notice.textContent = 'Conexão perdida; tentando de novo…';
      }
    });
  }

  if (toggle) {
    toggle.addEventListener('click', async () => {
      if (running === null) {
        return;
      }
      toggle.disabled = true;
      notice.textContent = '';
      try {
        showState((await api('POST', 'servico', { ativo: !running })).ativo);
      } catch (error) {
        notice.textContent = error.message;
        toggle.disabled = false;
      }
    });
  }
  document.getElementById('limpar-atividade').addEventListener('click', () => box.replaceChildren());
  window.addEventListener('DOMContentLoaded', follow);
})();
