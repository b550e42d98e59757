'use strict';
// The relatorios tab: one of the shop's record's reports for a period, as a table, and the
// same report as the spreadsheet the link downloads.
(() => {
  const form = document.getElementById('pedir-relatorio');
  const notice = document.getElementById('aviso-relatorio');
  const summary = document.getElementById('relatorio-resumo');
  const table = document.getElementById('tabela-relatorio');
  const download = document.getElementById('relatorio-planilha');
  const codeField = document.getElementById('relatorio-codigo-campo');
  const inputs = { de: form.de, ate: form.ate, codigo: form.codigo };

  // Today as the date fields write it, in the browser's own time zone.
  function today() {
    const now = new Date();
    const two = (number) => String(number).padStart(2, '0');
    return now.getFullYear() + '-' + two(now.getMonth() + 1) + '-' + two(now.getDate());
  }

  function pathOf(format) {
    const query = new URLSearchParams({ de: form.de.value, ate: form.ate.value });
    if (form.tipo.value === 'historico-precos') {
      query.set('codigo', form.codigo.value.trim());
    }
    if (format) {
      query.set('formato', format);
    }
    return 'relatorios/' + form.tipo.value + '?' + query.toString();
  }

  function update() {
    codeField.hidden = form.tipo.value !== 'historico-precos';
    download.href = '/api/' + pathOf('csv');
  }

  function show(report) {
    const head = element('tr');
    report.colunas.forEach((name) => head.append(element('th', name)));
    table.tHead.replaceChildren(head);
    const body = table.tBodies[0];
    body.replaceChildren(...report.linhas.map((cells) => {
      const row = element('tr');
      cells.forEach((cell) => row.append(element('td', cell)));
      return row;
    }));
    const parts = [report.total === 0 ? 'Nada no período.'
      : report.total > report.linhas.length
        ? 'Mostrando ' + report.linhas.length + ' de ' + report.total + ' linhas: a planilha tem todas.'
        : report.total + (report.total === 1 ? ' linha.' : ' linhas.')];
    if (report.ignoradas > 0) {
      parts.push(report.ignoradas + ' linhas do registro foram ignoradas (cortadas ou de outra forma).');
    }
    report.lacunas.forEach((gap) => parts.push('O registro marca linhas perdidas em ' + gap + '.'));
    summary.textContent = parts.join(' ');
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    Object.values(inputs).forEach((input) => input.removeAttribute('aria-invalid'));
    notice.textContent = '';
    const button = document.getElementById('relatorio-mostrar');
    button.disabled = true;
    try {
      show(await api('GET', pathOf()));
    } catch (error) {
      notice.textContent = error.message;
      const input = inputs[error.field];
      if (input) {
        input.setAttribute('aria-invalid', 'true');
        input.focus();
      }
    } finally {
      button.disabled = false;
    }
  });
  form.addEventListener('input', update);
  form.addEventListener('change', update);

  form.de.value = today();
  form.ate.value = today();
  update();
})();
