/*
 * Holds the live page as one constant text: markup, style and the script that keeps it current.
 * The script's tick asks /api/now, lets showNow fill the header and rebuild the table, calls
 * loadRows when the stored-row count differs from the last number held, and ends with drawChart.
 * Those functions share rows, lastNumber, names and nowMs, so showNow has to run before the chart
 * is drawn. The next tick is set a second after the current one ends, so two polls never overlap.
 * The JSON keys read here must match those written by the answers to /api/now and /api/rows.
 */
#include "web/WebAnswer.h"

// Everything inline: the page must come up on a plant PC with no way out to the internet, and
// the server serves no file. Names come from the operator: they reach the page as text nodes,
// never as markup.
const QByteArray &LivePageHtml()
{
    // Built once, on the first call. Only the closing mark with the html delimiter ends the raw
    // string, so quotes and parentheses need no escape, and anything typed inside goes to the
    // browser. The chart's scale: readings from 20 to 87 give a raw step of 13.4, a power of 10
    // and a step of 20, so the axis runs from 20 to 100. A span under 10 degrees is first widened
    // to 10 around its middle, which also keeps the logarithm away from zero when the readings are
    // equal. A series with a single point gets a dot, since a line needs two.
    static const QByteArray page(R"html(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kelvimon en vivo</title>
<style>
body { font-family: sans-serif; margin: 16px 24px; color: #1d2733; background: #f4f6f8; }
h1 { font-size: 20px; margin: 0 0 4px 0; }
#estado { color: #4a5866; margin-bottom: 12px; font-size: 14px; }
#estado span { margin-right: 18px; white-space: nowrap; }
#sinconexion { color: #b00020; font-weight: bold; display: none; }
#ciclo.lento { color: #b00020; font-weight: bold; }
#avisos { color: #1d5e20; font-weight: bold; margin-bottom: 8px; }
td.timeouts, td.answer { text-align: right; font-variant-numeric: tabular-nums; }
td.timeouts.fallos { color: #b00020; font-weight: bold; }
table { border-collapse: collapse; background: #fff; min-width: 720px; }
th, td { padding: 5px 12px; border-bottom: 1px solid #dde3ea; text-align: left; font-size: 14px; }
th { background: #e6ebf0; }
td.temp, td.sp1 { text-align: right; font-variant-numeric: tabular-nums; }
td.temp { font-weight: bold; }
tr.alarma td { background: #ffe3e3; }
td.alarm { font-weight: bold; }
tr.alarma td.alarm { color: #b00020; }
td.link.desconectado { color: #8a6d00; }
.marca { display: inline-block; width: 10px; height: 10px; margin-right: 6px; }
#grafico { margin-top: 16px; background: #fff; border: 1px solid #dde3ea; }
</style>
</head>
<body>
<h1>Kelvimon en vivo</h1>
<div id="estado">
<span id="proyecto"></span>
<span id="adquisicion"></span>
<span id="contadores"></span>
<span id="ciclo"></span>
<span id="hora"></span>
<span id="sinconexion">Sin conexión con Kelvimon</span>
</div>
<div id="avisos"></div>
<table id="controles">
<thead><tr><th>Nombre</th><th>Dirección</th><th>Temperatura [ºC]</th><th>SetPoint_1 [ºC]</th><th>Enlace</th><th>TimeOut</th><th>Respuesta [ms]</th><th>Alarma</th></tr></thead>
<tbody></tbody>
</table>
<canvas id="grafico" width="1100" height="380" aria-label="Temperaturas de la última hora"></canvas>
<script>
"use strict";
const palette = ["#d62728", "#1f77b4", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2",
                 "#17becf", "#7f7f7f", "#bcbd22"];
const hourMs = 3600 * 1000;
let rows = [];
let lastNumber = 0;
let names = {};
let nowMs = Date.now();

function colourOf(address) { return palette[address % palette.length]; }
function two(n) { return String(n).padStart(2, "0"); }
// 08:05 and 08:05:03, as the program's own clock reads, never 8:05:03.
function clock(ms, withSeconds) {
  const d = new Date(ms);
  return two(d.getHours()) + ":" + two(d.getMinutes()) + (withSeconds ? ":" + two(d.getSeconds()) : "");
}
function text(v) { return v === null ? "-SE-" : String(v); }

function cell(tr, cls, value) {
  const td = document.createElement("td");
  td.className = cls;
  td.textContent = value;
  tr.appendChild(td);
  return td;
}

function showNow(now) {
  nowMs = Date.parse(now.time) || Date.now();
  document.getElementById("proyecto").textContent = "Proyecto: " + now.project;
  document.getElementById("adquisicion").textContent =
      now.running ? "Adquisición en marcha" : "Adquisición detenida";
  const l = now.link;
  document.getElementById("contadores").textContent = "RespOk: " + l.ok + "  ErrLRC: " + l.lrc +
      "  DataInvalid: " + l.invalid + "  TimeOut: " + l.timeout;
  const cycle = document.getElementById("ciclo");
  const slow = now.cycleSeconds !== null && now.cycleSeconds > now.tsSeconds;
  cycle.className = slow ? "lento" : "";
  cycle.textContent = now.cycleSeconds === null ? "" :
      "Ciclo " + now.cycleSeconds.toFixed(1).replace(".", ",") + " s" +
      (slow ? " > Ts " + String(now.tsSeconds).replace(".", ",") + " s" : "");
  const avisos = document.getElementById("avisos");
  avisos.textContent = "";
  for (const a of now.foundAfterScan) {
    const line = document.createElement("div");
    line.textContent = "El controlador " + a + " responde: Scan Red lo agrega";
    avisos.appendChild(line);
  }
  document.getElementById("hora").textContent =
      "Actualizado:\u00a0" + clock(nowMs, true);
  const body = document.querySelector("#controles tbody");
  const fresh = document.createElement("tbody");
  names = {};
  for (const c of now.controllers) {
    names[c.address] = c.name;
    const tr = document.createElement("tr");
    tr.dataset.address = c.address;
    if (c.alarm) tr.className = "alarma";
    const name = cell(tr, "name", "");
    const mark = document.createElement("span");
    mark.className = "marca";
    mark.style.background = colourOf(c.address);
    name.appendChild(mark);
    name.appendChild(document.createTextNode(c.name));
    cell(tr, "address", String(c.address));
    cell(tr, "temp", text(c.temperature));
    cell(tr, "sp1", text(c.setPoint1));
    cell(tr, "link" + (c.connected ? "" : " desconectado"),
         c.connected ? "Conectado a la red" : "Desconectado de la red");
    cell(tr, "timeouts" + (c.replies.timeout > 0 ? " fallos" : ""), String(c.replies.timeout));
    // The last answer, and the mean and the worst since the counters were reset.
    const t = c.answerMs;
    cell(tr, "answer", t === null ? "" : t.last + " (media " + String(t.mean).replace(".", ",") +
         ", máx. " + t.max + ")");
    cell(tr, "alarm", c.alarm ? "Alarma" : "");
    fresh.appendChild(tr);
  }
  body.replaceWith(fresh);
}

async function loadRows(now) {
  if (now.rowsStored < lastNumber) { rows = []; lastNumber = 0; } // the program started again
  for (;;) {
    const reply = await fetch("/api/rows?since=" + lastNumber, {cache: "no-store"});
    const got = await reply.json();
    for (const r of got.rows) {
      rows.push(r);
      lastNumber = r.number;
    }
    if (!got.more || got.rows.length === 0) break;
  }
}

function drawChart() {
  const canvas = document.getElementById("grafico");
  const g = canvas.getContext("2d");
  const w = canvas.width, h = canvas.height;
  const left = 60, right = 160, top = 28, bottom = 36;
  const from = nowMs - hourMs;
  while (rows.length && rows[0].time < from) rows.shift();
  g.clearRect(0, 0, w, h);
  const series = {};
  let lo = Infinity, hi = -Infinity;
  for (const r of rows) {
    for (const [a, t] of r.readings) {
      if (t === null) continue;
      (series[a] = series[a] || []).push([r.time, t]);
      lo = Math.min(lo, t);
      hi = Math.max(hi, t);
    }
  }
  if (lo === Infinity) { lo = 0; hi = 100; }
  if (hi - lo < 10) { const mid = (hi + lo) / 2; lo = mid - 5; hi = mid + 5; }
  // Round steps of 1, 2 or 5 times a power of ten, about five of them.
  const raw = (hi - lo) / 5, power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map(m => m * power).find(v => v >= raw);
  lo = Math.floor(lo / step) * step;
  hi = Math.ceil(hi / step) * step;
  const x = t => left + (t - from) / hourMs * (w - left - right);
  const y = v => top + (hi - v) / (hi - lo) * (h - top - bottom);
  g.font = "12px sans-serif";
  g.strokeStyle = "#dde3ea";
  g.fillStyle = "#4a5866";
  g.lineWidth = 1;
  for (let v = lo; v <= hi + step / 2; v += step) {
    g.beginPath(); g.moveTo(left, y(v)); g.lineTo(w - right, y(v)); g.stroke();
    g.fillText(v.toFixed(0), 8, y(v) + 4);
  }
  for (let i = 0; i <= 6; ++i) {
    const t = from + hourMs * i / 6;
    g.beginPath(); g.moveTo(x(t), top); g.lineTo(x(t), h - bottom); g.stroke();
    g.fillText(clock(t, false), x(t) - 16, h - bottom + 18);
  }
  g.fillText("ºC", 8, 14);
  let legend = top + 4;
  for (const a of Object.keys(series)) {
    const points = series[a];
    g.strokeStyle = colourOf(Number(a));
    g.lineWidth = 2;
    g.beginPath();
    points.forEach(([t, v], i) => i ? g.lineTo(x(t), y(v)) : g.moveTo(x(t), y(v)));
    if (points.length === 1) g.arc(x(points[0][0]), y(points[0][1]), 2, 0, 2 * Math.PI);
    g.stroke();
    g.fillStyle = colourOf(Number(a));
    g.fillRect(w - right + 12, legend, 10, 10);
    g.fillStyle = "#1d2733";
    const name = names[a] !== undefined ? names[a] : "Dirección " + a;
    g.fillText(name.length > 18 ? name.slice(0, 17) + "…" : name, w - right + 28, legend + 9);
    legend += 18;
  }
  g.fillStyle = "#4a5866";
  g.fillText("Temperaturas de la última hora (filas almacenadas)", left, h - 6);
}

async function tick() {
  try {
    const reply = await fetch("/api/now", {cache: "no-store"});
    const now = await reply.json();
    showNow(now);
    if (now.rowsStored !== lastNumber) await loadRows(now);
    document.getElementById("sinconexion").style.display = "none";
  } catch (e) {
    document.getElementById("sinconexion").style.display = "inline";
  }
  drawChart();
  setTimeout(tick, 1000);
}
tick();
</script>
</body>
</html>
)html");
    // The static lives until the program ends, so the reference stays good for callers. Rules the
    // script relies on: row numbers grow, and a stored count below lastNumber means a restart. A
    // page holding row 500 that is told of 3 stored rows empties its list and asks again from 0.
    // When a fetch fails, the notice is shown and the chart is redrawn with the old nowMs, so its
    // hour stands still until an answer arrives. Colours go by address modulo 10: addresses 3 and
    // 13 share one.
    return page;
}
