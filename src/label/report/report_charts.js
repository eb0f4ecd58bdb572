  // --- charts -------------------------------------------------------------

  // A panel: its caption (with a note under it, when given) and its body.
  function chart(title, note) {
    const figure = el('figure', { class: 'chart' });
    const caption = el('figcaption', {}, title);
    if (note) caption.append(el('small', {}, note));
    figure.append(caption);
    const holder = el('div', { class: 'chart-body' });
    figure.append(holder);
    return { figure, holder };
  }

  // Vertical bars: bars = [{label, value, title}]. Bars are at most 40
  // pixels wide; options.width is the chart's widest, options.fit makes it
  // narrower when its bars need less (the timeline of a few values).
  function columnChart(bars, options) {
    const max = bars.reduce((m, b) => Math.max(m, b.value), 0) || 1;
    // Room on the left for the largest count, at about 6 pixels a digit.
    const left = 10 + 6 * formatNumber(max).length, right = 6, bottom = 30, top = 8, height = 150;
    let width = options.width || 320;
    if (options.fit) width = Math.min(width, Math.max(320, left + right + 40 * bars.length));
    const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, width, height, role: 'img',
      'aria-label': options.label });
    const plotWidth = width - left - right, plotHeight = height - bottom - top;
    const step = Math.min(plotWidth / Math.max(bars.length, 1), 40);
    const shift = (plotWidth - step * bars.length) / 2;
    svg.append(svgEl('line', { x1: left, y1: top + plotHeight, x2: width - right, y2: top + plotHeight,
      class: 'axis' }));
    svg.append(svgEl('text', { x: left - 4, y: top + 8, class: 'tick end' }, formatNumber(max)));
    svg.append(svgEl('text', { x: left - 4, y: top + plotHeight, class: 'tick end' }, '0'));
    // Every how many bars a label fits, at about 6 pixels a character.
    const longest = bars.reduce((m, b) => Math.max(m, b.label.length), 1);
    const every = Math.max(1, Math.ceil((6 * longest + 8) / step));
    bars.forEach((bar, b) => {
      const h = (bar.value / max) * plotHeight;
      const rect = svgEl('rect', { x: left + shift + b * step + step * 0.1, y: top + plotHeight - h,
        width: Math.max(step * 0.8, 1), height: h, class: 'bar' });
      rect.append(svgEl('title', {}, bar.title || (bar.label + ': ' + formatNumber(bar.value))));
      svg.append(rect);
      if (b % every === 0) {
        svg.append(svgEl('text', { x: left + shift + b * step + step / 2, y: height - bottom + 14,
          class: 'tick middle' }, bar.label));
      }
    });
    return svg;
  }

  // Ranked bars, each one a button: bars = [{label, value, action, title}],
  // largest first. A list as long as its bars; labels that do not fit end
  // in an ellipsis (their whole text is the button's title). With
  // options.above, each label takes a line of its own above its bar, for
  // long labels such as a concept's.
  function rankList(bars, options) {
    const list = el('ol', { class: options.above ? 'ranks above' : 'ranks', 'aria-label': options.label });
    const max = bars.reduce((m, b) => Math.max(m, b.value), 0) || 1;
    // One width for every mark, so that the bars start together.
    const marks = bars.reduce((m, b) => Math.max(m, b.mark ? b.mark.length : 0), 0);
    if (marks > 0) list.style.setProperty('--mark-width', (marks + 1) + 'ch');
    for (const bar of bars) {
      const button = el('button', { type: 'button', class: 'rank', title: bar.title });
      if (bar.mark) button.append(el('span', { class: 'rank-mark' }, bar.mark));
      button.append(el('span', { class: 'rank-label' }, bar.label));
      const track = el('span', { class: 'rank-track' });
      const fill = el('span', { class: 'bar-fill' });
      fill.style.width = (100 * bar.value / max).toFixed(2) + '%';
      track.append(fill);
      button.append(track, el('span', { class: 'rank-value' }, formatNumber(bar.value)));
      button.addEventListener('click', bar.action);
      const item = el('li');
      item.append(button);
      list.append(item);
    }
    return list;
  }

  // Bars of how many concepts at `positions` have each value of `measure`;
  // `what(size)` says what a bar counts ("3 authors").
  function histogram(measure, positions, label, what) {
    let max = 0, min = Infinity;
    for (let p = 0; p < positions.length; ++p) {
      const v = measure[positions[p]];
      if (v > max) max = v;
      if (v < min) min = v;
    }
    if (positions.length === 0) return columnChart([], { label, width: 240 });
    const bars = [];
    if (max - min < 30) {
      const counts = new Array(max - min + 1).fill(0);
      for (let p = 0; p < positions.length; ++p) counts[measure[positions[p]] - min] += 1;
      counts.forEach((c, j) => bars.push({ label: String(min + j), value: c,
        title: conceptCount(c) + ' with ' + what(min + j) }));
    } else {
      const width = Math.ceil((max - min + 1) / 24);
      const counts = new Array(Math.ceil((max - min + 1) / width)).fill(0);
      for (let p = 0; p < positions.length; ++p) counts[Math.floor((measure[positions[p]] - min) / width)] += 1;
      counts.forEach((c, j) => {
        const low = min + j * width, high = low + width - 1;
        bars.push({ label: String(low), value: c,
          title: conceptCount(c) + ' with ' + formatNumber(low) + ' to ' + what(high) });
      });
    }
    return columnChart(bars, { label, width: 240 });
  }

  function areaHistogram(positions) {
    const counts = [];
    for (let p = 0; p < positions.length; ++p) {
      const bucket = Math.max(0, Math.floor(Math.log2(area[positions[p]])));
      while (counts.length <= bucket) counts.push(0);
      counts[bucket] += 1;
    }
    const bars = counts.map((c, j) => ({ label: formatNumber(2 ** j), value: c,
      title: conceptCount(c) + ' of area ' + (j === 0 ? '1'
        : formatNumber(2 ** j) + ' to ' + formatNumber(2 ** (j + 1) - 1)) }));
    return columnChart(bars, { label: 'concepts by area, in powers of two', width: 240 });
  }

  // The `limit` positions of largest area, ties by id, without sorting them all.
  function largest(positions, limit) {
    const before = (a, b) => area[a] > area[b] || (area[a] === area[b] && ids[a] < ids[b]);
    const top = [];
    for (let p = 0; p < positions.length; ++p) {
      const i = positions[p];
      if (top.length === limit && !before(i, top[limit - 1])) continue;
      let at = top.length === limit ? limit - 1 : top.length;
      while (at > 0 && before(i, top[at - 1])) { top[at] = top[at - 1]; --at; }
      top[at] = i;
    }
    return top;
  }

  // A concept named by its labels: the first two of each set and how many
  // more, its ordered values as a span ("2021-2023") when they are more than
  // two and follow each other on the timeline; the sets apart by " · ".
  function conceptName(i) {
    const parts = [];
    for (let k = 0; k < 4; ++k) {
      let members = Array.from(membersOf(i, k)).filter((member) => shownMember(k, member));
      if (k === 3 && valueOrder) {
        members.sort((a, b) => valueOrder.rank[a] - valueOrder.rank[b]);
        const first = members[0], last = members[members.length - 1];
        if (members.length > 2 && valueOrder.rank[last] - valueOrder.rank[first] === members.length - 1) {
          parts.push(labelOf(k, first) + '\u2013' + labelOf(k, last));
          continue;
        }
      }
      const shown = members.slice(0, 2).map((member) => labelOf(k, member)).join(', ');
      parts.push(members.length > 2 ? shown + ' +' + (members.length - 2) : shown);
    }
    return parts.join(' \u00b7 ');
  }

  function topConcepts(positions, limit) {
    return largest(positions, limit).map((i) => {
      const name = conceptName(i);
      return { mark: '#' + ids[i], label: name, value: area[i],
        title: 'concept #' + ids[i] + ', area ' + formatNumber(area[i]) + ' (' + sizeText(i) + '): ' + name +
          '; open it',
        action: () => openConcept(ids[i]) };
    });
  }

  function topMembers(positions, k, limit) {
    const counts = new Uint32Array(labels[k].length);
    for (let p = 0; p < positions.length; ++p) {
      const i = positions[p];
      for (let j = start(i, k), end = start(i, k + 1); j < end; ++j) counts[members[j]] += 1;
    }
    const order = [];
    counts.forEach((c, member) => { if (c > 0 && shownMember(k, member)) order.push(member); });
    order.sort((a, b) => counts[b] - counts[a] || a - b);
    return { total: order.length, bars: order.slice(0, limit).map((member) => ({ label: labels[k][member],
      value: counts[member], title: labels[k][member] + ': in ' + conceptCount(counts[member]) + '; search for it',
      action: () => { state.q = labels[k][member]; state.dim = KEYS[k]; state.page = 1; update(); } })) };
  }

  // The caption of a ranked list that shows all `total` things there are:
  // "All 3 authors", "The one author", "No authors".
  const allOf = (total, one, many) => (total === 0 ? 'No ' + many
    : total === 1 ? 'The one ' + one : 'All ' + formatNumber(total) + ' ' + many);

  function drawCharts() {
    const positions = view;
    const group = (name, figures) => {
      const holder = el('div', { class: 'chart-group ' + name });
      holder.append(...figures);
      return holder;
    };
    const spread = [];
    for (let k = 0; k < 4; ++k) {
      const caption = 'Concepts by number of ' + nouns[k].many;
      const { figure, holder: body } = chart(caption);
      body.append(histogram(sizes[k], positions, caption.toLowerCase(), (n) => countOf(n, k)));
      spread.push(figure);
    }
    {
      const { figure, holder: body } = chart('Concepts by area',
        nouns.map((noun) => noun.many).join(' \u00d7 ') + ', in powers of two');
      body.append(areaHistogram(positions));
      spread.push(figure);
    }
    const groups = [group('spread', spread)];
    if (valueOrder) {
      const { figure, holder: body } = chart('Timeline: concepts covering each ' + nouns[3].one);
      const covered = new Uint32Array(valueOrder.slots.length);
      for (let p = 0; p < positions.length; ++p) {
        const i = positions[p];
        for (let j = start(i, 3), end = start(i, 4); j < end; ++j) covered[valueOrder.rank[members[j]]] += 1;
      }
      body.append(columnChart(valueOrder.slots.map((label, slot) => ({ label, value: covered[slot],
        title: label + ': ' + conceptCount(covered[slot]) })),
      { label: 'number of concepts covering each ' + nouns[3].one, width: 1100, fit: true }));
      groups.push(group('timeline', [figure]));
    }
    const ranked = [];
    {
      const bars = topConcepts(positions, 20);
      const { figure, holder: body } = chart(bars.length < positions.length
        ? 'The ' + formatNumber(bars.length) + ' largest concepts by area'
        : allOf(bars.length, 'concept', 'concepts') + (bars.length > 1 ? ', largest first' : ''));
      body.append(rankList(bars, { label: 'the concepts of largest area', above: true }));
      figure.classList.add('across');
      ranked.push(figure);
    }
    for (const k of [0, 1]) {
      const { total, bars } = topMembers(positions, k, 15);
      const { figure, holder: body } = chart(bars.length < total
        ? 'The ' + formatNumber(bars.length) + ' ' + nouns[k].many + ' in the most concepts'
        : allOf(total, nouns[k].one, nouns[k].many) + (total > 1 ? ', by the concepts they are in' : ''));
      body.append(rankList(bars, { label: nouns[k].many + ' in the most concepts' }));
      ranked.push(figure);
    }
    groups.push(group('ranked', ranked));
    document.getElementById('charts').replaceChildren(...groups);
  }

  // --- wiring -------------------------------------------------------------

  function update() {
    const changed = computeView();
    const search = document.getElementById('search');
    if (search.value !== state.q) search.value = state.q;
    document.getElementById('dimension').value = state.dim;
    document.getElementById('page-size').value = String(state.size);
    drawRows();
    if (changed) drawCharts();
    drawDetail();
    writeFragment();
  }

  function wire() {
    const dimension = document.getElementById('dimension');
    KEYS.forEach((key, k) => dimension.append(el('option', { value: key }, names[k])));
    let timer = null;
    document.getElementById('search').addEventListener('input', (event) => {
      clearTimeout(timer);
      const text = event.target.value;
      timer = setTimeout(() => { state.q = text; state.page = 1; update(); }, 120);
    });
    dimension.addEventListener('change', (event) => { state.dim = event.target.value; state.page = 1; update(); });
    document.getElementById('page-size').addEventListener('change', (event) => {
      state.size = Number(event.target.value); state.page = 1; update();
    });
    const go = (page) => { state.page = page; update(); };
    document.getElementById('first-page').addEventListener('click', () => go(1));
    document.getElementById('previous-page').addEventListener('click', () => go(Math.max(1, state.page - 1)));
    document.getElementById('next-page').addEventListener('click', () => go(state.page + 1));
    document.getElementById('last-page').addEventListener('click', () => go(Math.ceil(view.length / state.size)));
    document.getElementById('page-number').addEventListener('change', (event) => {
      const page = parseInt(event.target.value, 10);
      go(page >= 1 ? page : 1);
    });
    const dialog = document.getElementById('detail');
    document.getElementById('close-detail').addEventListener('click', () => dialog.close());
    dialog.addEventListener('close', () => {
      if (state.concept !== null) { state.concept = null; writeFragment(); }
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === '/' && document.activeElement.tagName !== 'INPUT' && !dialog.open) {
        event.preventDefault();
        document.getElementById('search').focus();
      }
    });
    window.addEventListener('hashchange', () => { readFragment(); update(); });
  }

  readFragment();
  drawSummary();
  drawHeader();
  document.getElementById('total').textContent = String(count);
  wire();
  update();
  // Milliseconds from the start of navigation until the first frame that
  // shows the drawn page (its tests and benchmark read this).
  requestAnimationFrame(() => setTimeout(() => {
    window.reportReadyAt = performance.now();
    document.body.dataset.ready = 'true';
  }, 0));
})();
