'use strict';
// The access tab, a gerente's only: users with their role, a new password or removal for each,
// a new user; the API's tokens, each revocable, a new one shown once.
(() => {
  const section = document.getElementById('acesso');
  if (!section) {
    return;  // an operador's page has no such tab
  }
  const notice = document.getElementById('aviso-acesso');

  function say(text, ok) {
    notice.textContent = text;
    notice.classList.toggle('ok', Boolean(ok));
  }

  function button(text, action) {
    const made = element('button', text);
    made.type = 'button';
    made.addEventListener('click', action);
    return made;
  }

  async function attempt(action) {
    try {
      const result = await action();
      if (result && result.mensagem) {
        say(result.mensagem, true);
      }
      await show();
    } catch (error) {
      say(error.message);
    }
  }

  function fill(table, rows) {
    const body = table.querySelector('tbody');
    body.replaceChildren(...rows.map((cells) => {
      const row = element('tr');
      cells.forEach((cell) => {
        const data = element('td', cell instanceof Node ? undefined : cell);
        if (cell instanceof Node) {
          data.append(cell);
        }
        row.append(data);
      });
      return row;
    }));
  }

  async function show() {
    const [users, tokens] = await Promise.all([api('GET', 'usuarios'), api('GET', 'tokens')]);
    fill(document.getElementById('lista-usuarios'), users.usuarios.map((user) => {
      const actions = element('span', undefined, 'acoes');
      actions.append(
        button('Nova senha', () => {
          const password = prompt('Nova senha de ' + user.nome + ' (ao menos 8 caracteres):');
          if (password) {
            attempt(() => api('PUT', 'usuarios/' + encodeURIComponent(user.nome) + '/senha', { senha: password }));
          }
        }),
        button('Remover', () => {
          if (confirm('Remover o usuário ' + user.nome + '?')) {
            attempt(() => api('DELETE', 'usuarios/' + encodeURIComponent(user.nome)));
          }
        }));
      return [user.nome, user.papel, actions];
    }));
    fill(document.getElementById('lista-tokens'), tokens.tokens.map((token) => [
      token.nome,
      token.ultimo_dia || 'sem fim',
      button('Revogar', () => {
        if (confirm('Revogar o token ' + token.nome + '? Quem o usa não entra mais.')) {
          attempt(() => api('DELETE', 'tokens/' + encodeURIComponent(token.nome)));
        }
      }),
    ]));
  }

  document.getElementById('novo-usuario').addEventListener('submit', (event) => {
    event.preventDefault();
    const form = event.target;
    attempt(async () => {
      const made = await api('POST', 'usuarios',
        { nome: form.nome.value, papel: form.papel.value, senha: form.senha.value });
      form.reset();
      return { mensagem: 'Usuário ' + made.nome + ' incluído (' + made.papel + ').' };
    });
  });

  document.getElementById('novo-token').addEventListener('submit', (event) => {
    event.preventDefault();
    const form = event.target;
    attempt(async () => {
      const wanted = { nome: form.nome.value };
      if (form.dias.value !== '') {
        wanted.dias = Number(form.dias.value);
      }
      const made = await api('POST', 'tokens', wanted);
      form.reset();
      document.getElementById('token-segredo').textContent = made.token;
      document.getElementById('token-criado').hidden = false;
      return { mensagem: 'Token ' + made.nome + ' criado.' };
    });
  });

  onTabShown('acesso', () => {
    document.getElementById('token-criado').hidden = true;
    document.getElementById('token-segredo').textContent = '';
    show().catch((error) => say(error.message));
  });
})();
