// The report's words and periods, apart from its page: the singular and
// plural of a dimension's name, and the axis of ordered values with every
// period between the first and the last. Pure functions of the labels; the
// page's script (report.js), which follows in the same script element,
// uses them as QuadmineReportParts.
const QuadmineReportParts = (function () {
  'use strict';

  // A dimension's name as a noun in the singular and the plural, so that the
  // page's sentences read "1 author", "3 authors" whether the column is named
  // "author" or "users". A name ending in a plain s is taken as a plural; a
  // column known by its number ("column 3") counts labels; a name that does
  // not end in a Latin letter stays as it is.
  function nounsOf(name) {
    if (/^column \d+$/.test(name)) return { one: name + ' label', many: name + ' labels' };
    const lower = name.toLowerCase();
    const shouting = name !== lower && name === name.toUpperCase();
    const suffix = (text) => (shouting ? text.toUpperCase() : text);
    if (!/[a-z]$/.test(lower)) return { one: name, many: name };
    if (/[^s]s$/.test(lower) && !/(us|is)$/.test(lower)) {
      if (/[^aeiou]ies$/.test(lower)) return { one: name.slice(0, -3) + suffix('y'), many: name };
      if (/(ch|sh|x|z|ss)es$/.test(lower)) return { one: name.slice(0, -2), many: name };
      return { one: name.slice(0, -1), many: name };
    }
    if (/(ch|sh|x|z|s)$/.test(lower)) return { one: name, many: name + suffix('es') };
    if (/[^aeiou]y$/.test(lower)) return { one: name, many: name.slice(0, -1) + suffix('ies') };
    return { one: name, many: name + suffix('s') };
  }

  // orderOf(values) orders the labels of the fourth dimension when all are
  // numbers or all are buckets of one grain of time (null otherwise):
  // `order`, the labels' places in order; `slots`, the axis from the first
  // label to the last with every period between (a year, month, ... or
  // integer that no label holds too), so that the timeline keeps time's
  // gaps; rank[label], the label's slot. Labels whose periods cannot be
  // counted (numbers with decimals, an axis of more than MAX_SLOTS) take the
  // slots of the labels alone.
  const MAX_SLOTS = 20000;
  const pad = (n, width) => String(n).padStart(width, '0');
  const DAY = 86400000;
  const dayLabel = (t) => {
    const d = new Date(t);
    return d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1, 2) + '-' + pad(d.getUTCDate(), 2);
  };
  const weekLabel = (t) => {
    // ISO 8601: the week's year is its Thursday's; week 1 holds 4 January.
    const thursday = t + (3 - (new Date(t).getUTCDay() + 6) % 7) * DAY;
    const year = new Date(thursday).getUTCFullYear();
    return year + '-W' + pad(1 + Math.floor((thursday - Date.UTC(year, 0, 1)) / (7 * DAY)), 2);
  };
  const mondayOfWeek = (label) => {
    const year = Number(label.slice(0, 4)), week = Number(label.slice(6));
    const january4 = Date.UTC(year, 0, 4);
    return january4 - ((new Date(january4).getUTCDay() + 6) % 7) * DAY + (week - 1) * 7 * DAY;
  };
  // For each time form, the label of the period after `label`.
  const TIME_FORMS = [
    { form: /^\d{4}$/, next: (v) => pad(Number(v) + 1, 4) },
    { form: /^\d{4}-\d{2}$/, next: (v) => {
      const month = Number(v.slice(0, 4)) * 12 + Number(v.slice(5));  // the next, from month 0 of year 0
      return pad(Math.floor(month / 12), 4) + '-' + pad(month % 12 + 1, 2);
    } },
    { form: /^\d{4}-W\d{2}$/, next: (v) => weekLabel(mondayOfWeek(v) + 7 * DAY) },
    { form: /^\d{4}-\d{2}-\d{2}$/, next: (v) => dayLabel(Date.parse(v + 'T00:00:00Z') + DAY) },
    { form: /^\d{4}-\d{2}-\d{2}T\d{2}$/, next: (v) => {
      const t = Date.parse(v + ':00:00Z') + 3600000;
      return dayLabel(t) + 'T' + pad(new Date(t).getUTCHours(), 2);
    } },
  ];
  const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
  const INTEGER = { next: (v) => String(Number(v) + 1) };
  function orderOf(values) {
    if (values.length === 0) return null;
    const order = values.map((_, i) => i);
    let grain = null;
    if (values.every((v) => NUMBER.test(v))) {
      order.sort((a, b) => Number(values[a]) - Number(values[b]) || a - b);
      if (values.every((v) => /^-?\d+$/.test(v) && String(Number(v)) === v)) grain = INTEGER;
    } else {
      grain = TIME_FORMS.find((time) => values.every((v) => time.form.test(v)));
      if (!grain) return null;
      order.sort((a, b) => (values[a] < values[b] ? -1 : values[a] > values[b] ? 1 : 0));
    }
    let slots = null;
    if (grain) {
      const last = values[order[order.length - 1]];
      slots = [values[order[0]]];
      while (slots[slots.length - 1] !== last && slots.length <= MAX_SLOTS) {
        slots.push(grain.next(slots[slots.length - 1]));
      }
      if (slots[slots.length - 1] !== last) slots = null;
    }
    const rank = new Uint32Array(values.length);
    if (slots) {
      const slotOf = new Map(slots.map((label, slot) => [label, slot]));
      // A label that is no period's own text (2021-13) leaves the periods.
      if (values.some((v) => !slotOf.has(v))) slots = null;
      else values.forEach((v, label) => { rank[label] = slotOf.get(v); });
    }
    if (!slots) {
      slots = order.map((label) => values[label]);
      order.forEach((label, place) => { rank[label] = place; });
    }
    return { order, rank, slots };
  }

  return { nounsOf, orderOf };
})();
