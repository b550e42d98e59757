'use strict';
// The listas tab: the last lists the import folder applied or refused, each as its log line
// says it with its refused rows and warnings, and a list file a gerente sends into importar/.
(() => {
  const notice = document.getElementById('aviso-lista');
  const lists = document.getElementById('ultimas-listas');
  const none = document.getElementById('sem-listas');

  function say(text, ok) {
    notice.textContent = text;
    notice.classList.toggle('ok', Boolean(ok));
  }

  // The first rows of one kind and how many there were in all; the report file has them all.
  function notes(title, shown, total) {
    const details = element('details');
    details.append(element('summary', title + ' (' + total + ')'));
    const rows = element('ul');
    shown.forEach((note) => rows.append(element('li', 'linha ' + note.linha + ': ' + note.texto)));
    details.append(rows);
    if (total > shown.length) {
      details.append(element('p', 'e mais ' + (total - shown.length) + ' no relatório.'));
    }
    return details;
  }

  function entry(list) {
    const item = element('li', null, list.situacao);
    const head = element('div', null, 'cabeca');
    head.append(element('strong', list.arquivo),
      element('span', list.situacao === 'aplicada' ? 'Aplicada' : 'Recusada', 'situacao'),
      element('span', list.quando, 'quando'));
    item.append(head, element('p', list.mensagem));
    if (list.total_recusas > 0) {
      item.append(notes('Linhas recusadas', list.recusas, list.total_recusas));
    }
    if (list.total_avisos > 0) {
      item.append(notes('Avisos', list.avisos, list.total_avisos));
    }
    if (list.relatorio) {
      item.append(element('p', 'Relatório: importar/' + list.relatorio, 'relatorio'));
    }
    return item;
  }

  async function refresh() {
    try {
      const answer = await api('GET', 'listas');
      lists.replaceChildren(...answer.listas.map(entry));
      none.hidden = answer.listas.length > 0;
    } catch (error) {
      say(error.message);
    }
  }
  onTabShown('listas', refresh);

  const form = document.getElementById('enviar-lista');
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const file = form.arquivo.files[0];
    if (!file) {
      say('Escolha o arquivo da lista.');
      return;
    }
    const button = document.getElementById('lista-enviar');
    button.disabled = true;
    say('Enviando ' + file.name + '...');
    try {
      const answer = await api('POST', 'listas?nome=' + encodeURIComponent(file.name), file);
      // 202: still waiting in importar/ (the operator is editing a record, say).
      say(answer.mensagem, answer.situacao === 'aplicada');
      form.reset();
      if (!answer.situacao) {
        setTimeout(refresh, 5000);
      }
    } catch (error) {
      say(error.status === 413 ? 'A lista é maior que o limite para uma lista (CONSULTA_IMPORT_MAX_LIST_MB); ' +
        'divida a lista ou aumente o limite; nada foi enviado.' : error.message);
    } finally {
      button.disabled = false;
      refresh();
    }
  });
})();
