// The panel's command lines, built from what a button's options hold. Each returns the line, or
// throws a RangeError whose message is meant for the log.

export const DIRECTIONS = [
	'up',
	'down',
	'left',
	'right',
	'up-left',
	'up-right',
	'down-left',
	'down-right',
] as const
export type DirectionWord = (typeof DIRECTIONS)[number]

export const LENS = ['zoom tele', 'zoom wide', 'focus far', 'focus near'] as const
export type LensWord = (typeof LENS)[number]

export type PresetVerb = 'call' | 'set' | 'clear'

function text(value: unknown): string {
	return value === undefined || value === null ? '' : String(value).trim()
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

/** `move DIR [SPEED]`; an empty speed leaves the panel's speed box in charge. */
export function moveCommand(direction: unknown, speed: unknown): string {
	const d = text(direction) as DirectionWord
	if (!DIRECTIONS.includes(d)) throw new RangeError(`unknown direction "${d}"`)
	return text(speed) === '' ? `move ${d}` : `move ${d} ${wholeNumber(speed, 0, 64, 'the speed')}`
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

/** The camera `step` entries on from `current` in the address list's 1..255, wrapping round. */
export function cameraStep(current: number, step: number): string {
	return `camera ${((((current - 1 + step) % 255) + 255) % 255) + 1}`
}
