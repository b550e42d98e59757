'use strict';
// The produtos tab: products found by barcode or words of the description, and for a gerente
// the form that changes, inserts or deletes one. Every text from the server goes in as text.
(() => {
  const searchForm = document.getElementById('produtos-busca');
  const searchBox = document.getElementById('produtos-texto');
  const total = document.getElementById('produtos-total');
  const table = document.getElementById('produtos-tabela');
  const rows = table.querySelector('tbody');
  const editForm = document.getElementById('produtos-edicao');
  const notice = document.getElementById('produtos-aviso');
  const money = new Intl.NumberFormat('pt-BR', { style: 'currency', currency: 'BRL' });
  const shownLimit = 100;
  let lastSearch = null;

  function priceText(price) {
    return price === null || price === undefined ? '' : money.format(price);
  }

  function editText(price) {
    return price === null || price === undefined ? '' : price.toFixed(2).replace('.', ',');
  }

  function showProducts(found, words) {
    rows.replaceChildren();
    found.produtos.forEach((product) => {
      const row = element('tr');
      row.append(element('td', product.codigo), element('td', product.descricao),
        element('td', priceText(product.preco), 'preco'));
      if (isManager) {
        row.classList.add('alteravel');
        row.tabIndex = 0;
        row.addEventListener('click', () => openForm(product));
        row.addEventListener('keydown', (event) => {
          if (event.key === 'Enter') {
            openForm(product);
          }
        });
      }
      rows.append(row);
    });
    table.hidden = found.produtos.length === 0;
    if (found.total === 0) {
      total.textContent = /^\d+$/.test(words.trim())
        ? 'Código do produto não consta na Base de Dados.'
        : 'Nenhum produto com essas palavras.';
    } else if (found.total > found.produtos.length) {
      total.textContent = found.total + ' produtos; os primeiros ' + found.produtos.length + ' abaixo.';
    } else {
      total.textContent = found.total === 1 ? '1 produto.' : found.total + ' produtos.';
    }
  }

  async function search(words) {
    lastSearch = words;
    total.textContent = 'Procurando...';
    try {
      const query = 'produtos?busca=' + encodeURIComponent(words) + '&limite=' + shownLimit;
      showProducts(await api('GET', query), words);
    } catch (error) {
      total.textContent = error.message;
    }
  }

  function openForm(product) {
    if (!isManager) {
      return;
    }
    const isNew = product === null;
    editForm.hidden = false;
    notice.textContent = '';
    notice.classList.remove('ok');
    document.getElementById('produtos-titulo').textContent = isNew ? 'Incluir produto' : 'Alterar produto';
    editForm.codigo.value = isNew ? '' : product.codigo;
    editForm.codigo.readOnly = !isNew;
    editForm.descricao.value = isNew ? '' : product.descricao;
    editForm.preco.value = isNew ? '' : editText(product.preco);
    document.getElementById('produtos-excluir').hidden = isNew;
    (isNew ? editForm.codigo : editForm.descricao).focus();
    editForm.scrollIntoView({ block: 'nearest' });
  }

  function said(text, ok) {
    notice.textContent = text;
    notice.classList.toggle('ok', ok);
  }

  function refused(error) {
    said(error.message, false);
    const field = error.field && editForm[error.field];
    if (field) {
      field.focus();
    }
  }

  searchForm.addEventListener('submit', (event) => {
    event.preventDefault();
    search(searchBox.value);
  });

  if (isManager) {
    document.getElementById('produtos-incluir').addEventListener('click', () => openForm(null));
    document.getElementById('produtos-cancelar').addEventListener('click', () => { editForm.hidden = true; });
    editForm.addEventListener('submit', async (event) => {
      event.preventDefault();
      const code = editForm.codigo.value.trim();
      said('Gravando...', false);
      try {
        const product = await api('PUT', 'produtos/' + encodeURIComponent(code),
          { descricao: editForm.descricao.value, preco: editForm.preco.value });
        said('Produto gravado: ' + product.descricao + ', ' + priceText(product.preco) + '.', true);
        editForm.codigo.readOnly = true;
        document.getElementById('produtos-excluir').hidden = false;
        search(lastSearch === null ? code : lastSearch);
      } catch (error) {
        refused(error);
      }
    });
    document.getElementById('produtos-excluir').addEventListener('click', async () => {
      // The product page's own question before a deletion.
      if (!window.confirm('Delete record?')) {
        return;
      }
      try {
        const answer = await api('DELETE', 'produtos/' + encodeURIComponent(editForm.codigo.value));
        editForm.hidden = true;
        total.textContent = answer.mensagem;
        if (lastSearch !== null) {
          search(lastSearch);
        }
      } catch (error) {
        refused(error);
      }
    });
  }

  onTabShown('produtos', () => {
    if (lastSearch === null) {
      search('');
    }
    searchBox.focus();
  });
})();
