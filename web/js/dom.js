// Element building. Texts always go in as text nodes and attributes as plain
// values, so nothing that comes from the store is ever parsed as markup.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = String(value);
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key.startsWith('on') && typeof value === 'function') {
      node.addEventListener(key.slice(2), value);
    } else if (typeof value === 'boolean') node[key] = value;
    // Numbers too go in as attributes: "colspan" is an attribute, the
    // property is "colSpan", and a property of the wrong case does nothing.
    else node.setAttribute(key, String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function byId(id) {
  const node = document.getElementById(id);
  if (!node) throw new Error(`missing element #${id}`);
  return node;
}

// Whole numbers as people read them ("10,000").
export function count(n) {
  return Number(n).toLocaleString('en-US');
}

// A message line: hidden when empty; `kind` is "error", "ok" or "info".
export function showMessage(node, text, kind = 'error') {
  node.textContent = text || '';
  node.hidden = !text;
  node.classList.toggle('error', kind === 'error');
  node.classList.toggle('ok', kind === 'ok');
  node.classList.toggle('info', kind === 'info');
}

// A list of per-item outcomes: [{label, ok, text}].
export function showOutcome(list, items) {
  list.replaceChildren(...items.map((item) =>
    el('li', { class: item.ok ? 'ok' : 'error' },
      el('span', { class: 'outcome-label', text: item.label }),
      el('span', { class: 'outcome-text', text: item.text }))));
  list.hidden = items.length === 0;
}

// Names typed as "alice, bob": split on commas and line breaks, no empties.
export function splitNames(text) {
  return text.split(/[,\n]+/u).map((s) => s.trim()).filter((s) => s.length > 0);
}

// Account names are compared without regard to letter case.
export function sameName(a, b) {
  return a.toLowerCase() === b.toLowerCase();
}
