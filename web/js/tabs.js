// The view tabs: one tab stop, arrow keys, Home and End move between tabs and
// show the tab reached.
export class Tabs {
  // `onSelect(name)` shows a view.
  constructor(list, onSelect) {
    this.tabs = [...list.querySelectorAll('[role="tab"]')];
    this.onSelect = onSelect;
    for (const tab of this.tabs) {
      tab.addEventListener('click', () => this.onSelect(tab.dataset.view));
      tab.addEventListener('keydown', (e) => this.key(e, tab));
    }
  }

  key(e, tab) {
    const i = this.tabs.indexOf(tab);
    const n = this.tabs.length;
    const to = { ArrowRight: (i + 1) % n, ArrowLeft: (i + n - 1) % n, Home: 0, End: n - 1 }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    this.tabs[to].focus();
    this.onSelect(this.tabs[to].dataset.view);
  }

  show(name) {
    for (const tab of this.tabs) {
      const on = tab.dataset.view === name;
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
      document.getElementById(tab.getAttribute('aria-controls')).hidden = !on;
    }
  }
}
