// Test mode only: takes jobs from the test server and runs them in this page.
(function () {
  'use strict';
  const page = location.href;
  async function run(job) {
    const started = performance.now();
    try {
      let value;
      if (job.kind === 'invoke') {
        if (!window.__TOLVANE__) throw 'no bridge in this page';
        value = await window.__TOLVANE__.invoke(job.cmd, job.args);
      } else if (job.kind === 'eval') {
        value = await (new Function('return (async () => {' + job.code + '})();'))();
      }
      return { id: job.id, ok: true, value: value === undefined ? null : value, ms: performance.now() - started };
    } catch (error) {
      const text = typeof error === 'string' ? error : String(error && error.message !== undefined ? error.message : error);
      return { id: job.id, ok: false, error: text, errorType: typeof error, ms: performance.now() - started };
    }
  }
  async function loop() {
    // The last job this document got: the next poll says so, and a job the
    // server handed to a poll that never reached here is handed out again.
    let got = 0;
    for (;;) {
      let job;
      try {
        const response = await fetch('/__test/next?page=' + encodeURIComponent(page) + '&got=' + got, { cache: 'no-store' });
        job = await response.json();
      } catch (e) {
        await new Promise((r) => setTimeout(r, 200));
        continue;
      }
      if (job.kind === 'none') continue;
      got = job.id;
      run(job).then((result) => fetch('/__test/result', { method: 'POST', body: JSON.stringify(result) }));
    }
  }
  loop();
})();
