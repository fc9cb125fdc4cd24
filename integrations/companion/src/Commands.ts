// The panel's command lines, built from what a button's options hold. Each returns the line, or
// throws a RangeError whose message is meant for the log.

export const DIRECTIONS = ['up', 'down', 'left', 'right', 'up-left', 'up-right', 'down-left', 'down-right'] as const
export type DirectionWord = (typeof DIRECTIONS)[number]

export const LENS = ['zoom tele', 'zoom wide', 'focus far', 'focus near'] as const
export type LensWord = (typeof LENS)[number]

export type PresetVerb = 'call' | 'set' | 'clear'

/** An option's value as text: strings and numbers only, anything else is empty. */
function text(value: unknown): string {
	return typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : ''
}

function wholeNumber(value: unknown, low: number, high: number, what: string): number {
	const t = text(value)
	if (!/^\d{1,3}$/.test(t) || Number(t) < low || Number(t) > high) {
		throw new RangeError(`${what} must be a whole number from ${low} to ${high}, not "${t}"`)
	}
	return Number(t)
}

/** A name goes on the line as it is: nothing in it may end the line or hide in it. */
function name(value: unknown, what: string): string {
	const t = text(value)
	// eslint-disable-next-line no-control-regex
	if (t === '' || /[\u0000-\u001f\u007f]/.test(t)) {
		throw new RangeError(`${what} must be a name without control characters`)
	}
	return t
}

/** The arrow each direction's button shows. */
export const ARROWS: Record<DirectionWord, string> = {
	up: '↑',
	down: '↓',
	left: '←',
	right: '→',
	'up-left': '↖',
	'up-right': '↗',
	'down-left': '↙',
	'down-right': '↘',
}

export const kMaxSpeed = 64

/**
 * `move DIR SPEED`. An empty speed is `fallback` (the module's current speed); `panel` leaves the
 * panel's speed box in charge (`move DIR`).
 */
export function moveCommand(direction: unknown, speed: unknown, fallback?: number): string {
	const d = text(direction) as DirectionWord
	if (!DIRECTIONS.includes(d)) throw new RangeError(`unknown direction "${d}"`)
	const s = text(speed)
	if (s.toLowerCase() === 'panel' || (s === '' && fallback === undefined)) return `move ${d}`
	return `move ${d} ${s === '' ? fallback : wholeNumber(s, 0, kMaxSpeed, 'the speed')}`
}

/** A speed moved by `step` and kept within 0..64. */
export function steppedSpeed(speed: number, step: number): number {
	return Math.min(kMaxSpeed, Math.max(0, Math.round(speed + step)))
}

export function lensCommand(which: unknown): string {
	const l = text(which) as LensWord
	if (!LENS.includes(l)) throw new RangeError(`unknown zoom or focus "${l}"`)
	return l
}

/** A preset by number, or (call) by the name the panel stores for it. */
export function presetCommand(verb: PresetVerb, preset: unknown, presetName?: unknown): string {
	const p = text(preset)
	if (verb === 'call' && !/^\d+$/.test(p)) return `preset call ${name(p, 'the preset')}`
	const n = wholeNumber(p, 0, 255, 'the preset')
	if (verb === 'set' && text(presetName) !== '') return `preset set ${n} ${name(presetName, 'the preset name')}`
	return `preset ${verb} ${n}`
}

export function cameraCommand(camera: unknown): string {
	return `camera ${wholeNumber(camera, 1, 255, 'the camera')}`
}

/**
 * The neighbour entry of `current` in the address list's 1..255, as the panel's own camera
 * next/previous: no wrap, nothing past either end.
 */
export function cameraStep(current: number, step: number): string | undefined {
	const next = current + step
	return next >= 1 && next <= 255 ? `camera ${next}` : undefined
}

export const PROTOCOLS = ['Pelco-D', 'Pelco-P', 'B01', 'SL'] as const
export const BAUDS = [1200, 2400, 4800, 9600] as const

export function protocolCommand(protocol: unknown): string {
	const p = text(protocol)
	const known = PROTOCOLS.find((name) => name.toLowerCase() === p.toLowerCase())
	if (!known) throw new RangeError(`the protocol must be one of ${PROTOCOLS.join(', ')}, not "${p}"`)
	return `protocol ${known}`
}

export function baudCommand(baud: unknown): string {
	const b = Number(text(baud))
	if (!(BAUDS as readonly number[]).includes(b)) {
		throw new RangeError(`the rate must be one of ${BAUDS.join(', ')}, not "${text(baud)}"`)
	}
	return `baud ${b}`
}

function decimal(value: unknown, low: number, high: number, what: string): string {
	const t = text(value)
	if (!/^-?\d{1,3}(\.\d{1,2})?$/.test(t) || Number(t) < low || Number(t) > high) {
		throw new RangeError(`${what} must be a number from ${low} to ${high} (two decimals at most), not "${t}"`)
	}
	return t
}

/** `goto PAN TILT [ZOOM]`: degrees (pan 0..359.99, tilt -90..90) and zoom in percent. */
export function gotoCommand(pan: unknown, tilt: unknown, zoom: unknown): string {
	const line = `goto ${decimal(pan, 0, 359.99, 'the pan')} ${decimal(tilt, -90, 90, 'the tilt')}`
	return text(zoom) === '' ? line : `${line} ${decimal(zoom, 0, 100, 'the zoom')}`
}
