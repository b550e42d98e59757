'use strict';
// The terminais tab: the connected terminals, refreshed every 3 seconds while the tab shows (as
// the window's list is), and the message page's message to one of them or to all.
(() => {
  const section = document.getElementById('terminais');
  const rows = document.querySelector('#lista-terminais tbody');
  const summary = document.getElementById('resumo-terminais');
  const target = document.getElementById('destino');
  const form = document.getElementById('enviar-mensagem');
  const notice = document.getElementById('aviso-mensagem');
  let timer = null;

  function showTargets(terminals) {
    const chosen = target.value;
    const options = [element('option', 'Todos os terminais')];
    options[0].value = '';
    for (const terminal of terminals) {
      const option = element('option', terminal.endereco + ':' + terminal.socket + ' (' + terminal.tipo + ')');
      option.value = String(terminal.socket);
      options.push(option);
    }
    target.replaceChildren(...options);
    target.value = options.some((option) => option.value === chosen) ? chosen : '';
  }

  function lastQuery(terminal) {
    if (terminal.ultima_consulta === null) {
      return '—';
    }
    return terminal.ultima_consulta.slice(11) + ' ' + terminal.ultimo_codigo;
  }

  // The column's heading beside each cell, for a phone's narrow page, where rows stack.
  const headings = Array.from(document.querySelectorAll('#lista-terminais thead th'), (th) => th.textContent);
  function cell(text, column) {
    const made = element('td', text);
    made.dataset.rotulo = headings[column];
    return made;
  }

  async function refresh() {
    try {
      const { terminais: terminals } = await api('GET', 'terminais');
      rows.replaceChildren(...terminals.map((terminal) => {
        const row = element('tr');
        row.append(
          cell(terminal.endereco, 0),
          cell(terminal.socket, 1),
          cell(terminal.tipo, 2),
          cell(terminal.desde === null ? '—' : terminal.desde, 3),
          cell(terminal.respostas_hoje, 4),
          cell(lastQuery(terminal), 5));
        return row;
      }));
      summary.textContent = terminals.length === 0 ? 'Nenhum terminal conectado.'
        : terminals.length === 1 ? '1 terminal conectado.' : terminals.length + ' terminais conectados.';
      showTargets(terminals);
    } catch (error) {
      summary.textContent = error.message;
    }
  }

  onTabShown('terminais', () => {
    refresh();
    if (timer === null) {
      timer = setInterval(() => {
        if (section.hidden) {
          clearInterval(timer);
          timer = null;
        } else {
          refresh();
        }
      }, 3000);
    }
  });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    notice.classList.remove('ok');
    notice.textContent = '';
    const message = { linha1: form.linha1.value, linha2: form.linha2.value, tempo: form.tempo.value.trim() };
    if (target.value !== '') {
      message.socket = Number(target.value);
    }
    try {
      const { enviadas: sent } = await api('POST', 'mensagens', message);
      notice.textContent = sent === 0 ? 'Nenhum terminal conectado.'
        : sent === 1 ? 'Mensagem enviada a 1 terminal.' : 'Mensagem enviada a ' + sent + ' terminais.';
      notice.classList.add('ok');
    } catch (error) {
      notice.textContent = error.message;
      if (error.field && form.elements[error.field]) {
        form.elements[error.field].focus();
      }
    }
  });
})();
