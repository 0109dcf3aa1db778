// The development console: calls every native command and shows the answer.
(function () {
  'use strict';
  const COMMANDS = [
    ['ping', null],
    ['list_windows', null],
    ['capture_window', { titleContains: '' }],
    ['capture_screen', null],
    ['ocr_image', { dataUrl: '', lang: 'ja' }],
    ['ocr_image_detail', { dataUrl: '', lang: 'ja' }],
    ['show_overlay', null],
    ['hide_overlay', null],
    ['is_overlay_visible', null],
    ['set_overlay_size', { width: 320, height: 240 }],
    ['show_main_window', null],
    ['minimize_main_window', null],
    ['download_and_run_installer', { url: 'https://' }],
  ];
  const bridge = window.__TOLVANE__;
  const state = document.getElementById('bridge-state');
  const result = document.getElementById('result');
  const picture = document.getElementById('picture');
  const events = document.getElementById('events');
  let lastImage = '';
  state.textContent = bridge ? 'bridge ready' : 'no bridge (open this page in tolvane)';

  function show(text, ok) {
    result.className = ok ? 'ok' : 'err';
    result.textContent = text;
  }

  function showImage(dataUrl) {
    lastImage = dataUrl;
    picture.querySelectorAll('img').forEach((img) => img.remove());
    const img = new Image();
    img.src = dataUrl;
    picture.prepend(img);
    clearBoxes();
    return new Promise((resolve) => { img.onload = resolve; });
  }

  function clearBoxes() {
    const canvas = document.getElementById('boxes');
    canvas.width = canvas.height = 0;
  }

  function drawBoxes(detail) {
    const img = picture.querySelector('img');
    if (!img) return;
    const canvas = document.getElementById('boxes');
    canvas.width = img.clientWidth;
    canvas.height = img.clientHeight;
    const scale = img.clientWidth / img.naturalWidth;
    const g = canvas.getContext('2d');
    g.lineWidth = 2;
    for (const line of detail.lines) {
      g.strokeStyle = '#f80';
      g.strokeRect(line.x * scale, line.y * scale, line.w * scale, line.h * scale);
      g.strokeStyle = '#08f';
      for (const word of line.words) g.strokeRect(word.x * scale, word.y * scale, word.w * scale, word.h * scale);
    }
  }

  async function call(cmd, args) {
    const started = performance.now();
    try {
      const value = await bridge.invoke(cmd, args === null ? {} : args);
      const ms = Math.round(performance.now() - started);
      if (typeof value === 'string' && value.startsWith('data:image/png;base64,')) {
        await showImage(value);
        show(`${cmd}: image, ${value.length} characters (${ms} ms)`, true);
      } else {
        show(`${cmd} (${ms} ms):\n${JSON.stringify(value, null, 2)}`, true);
        if (value && Array.isArray(value.lines)) drawBoxes(value);
      }
      return value;
    } catch (error) {
      show(`${cmd} failed:\n${error}`, false);
      throw error;
    }
  }

  const list = document.getElementById('command-list');
  for (const [cmd, args] of COMMANDS) {
    const row = document.createElement('div');
    row.className = 'command';
    const input = document.createElement('input');
    input.value = args === null ? '{}' : JSON.stringify(args);
    input.title = cmd + ' arguments (JSON)';
    const button = document.createElement('button');
    button.textContent = cmd;
    button.addEventListener('click', () => {
      let parsed;
      try { parsed = JSON.parse(input.value); } catch (e) { show('arguments are not JSON: ' + e.message, false); return; }
      if ((cmd === 'ocr_image' || cmd === 'ocr_image_detail') && parsed.dataUrl === '' && lastImage) parsed.dataUrl = lastImage;
      call(cmd, parsed).catch(() => {});
    });
    row.append(input, button);
    list.append(row);
  }

  document.getElementById('flow-run').addEventListener('click', async () => {
    try {
      const image = await call('capture_window', { titleContains: document.getElementById('flow-title').value });
      const lang = document.getElementById('flow-lang').value || null;
      await call('ocr_image_detail', { dataUrl: image, lang });
    } catch { /* shown already */ }
  });

  if (bridge) {
    bridge.listen('deep-link://new-url', (event) => {
      events.textContent += `deep link: ${JSON.stringify(event.payload)}\n`;
    });
    bridge.invoke('plugin:deep-link|get_current', {}).then((links) => {
      if (links) events.textContent += `started with: ${JSON.stringify(links)}\n`;
    }, () => {});
  }
  window.tolvaneConsole = { call, showImage, drawBoxes };
})();
