// What the panel's `status` line says, polled for the buttons' feedbacks and variables.
import { EventEmitter } from 'node:events'
import type { Sender } from './Holds.js'

export interface PanelStatus {
	connected: boolean
	loggedIn: boolean
	linkUp: boolean
	moving: boolean
	camera: number | undefined
	cameraName: string
	protocol: string
	port: string
	baud: string
	/** off, unknown, ok, stale or no-answer; empty from a panel that does not say. */
	position: string
	pan: string
	tilt: string
	zoom: string
	positionAgeMs: string
}

export const kDisconnected: PanelStatus = {
	connected: false,
	loggedIn: false,
	linkUp: false,
	moving: false,
	camera: undefined,
	cameraName: '',
	protocol: '',
	port: '',
	baud: '',
	position: '',
	pan: '',
	tilt: '',
	zoom: '',
	positionAgeMs: '',
}

export function decode(value: string): string {
	try {
		return decodeURIComponent(value)
	} catch {
		return value
	}
}

/** `ok a=1 b=2 ...` as its fields; words without `=` are skipped. */
export function answerFields(answer: string): Map<string, string> {
	const fields = new Map<string, string>()
	for (const word of answer.split(' ').slice(1)) {
		const at = word.indexOf('=')
		if (at > 0) fields.set(word.slice(0, at), word.slice(at + 1))
	}
	return fields
}

/**
 * `ok camera=1 protocol=Pelco-P port=COM1 link=up logged-in=yes moving=no camera-name=Gate`
 * and whatever fields a panel adds (baud, position, pan, tilt, zoom, position-age-ms): read by
 * name, so a field a panel lacks is empty and one this module does not know is ignored.
 * camera-name is percent-encoded. `error locked`, the answer of a panel not logged in, is
 * connected and not logged in.
 */
export function parseStatus(answer: string): PanelStatus {
	if (!answer.startsWith('ok ')) return { ...kDisconnected, connected: true }
	const fields = answerFields(answer)
	const field = (name: string): string => fields.get(name) ?? ''
	const camera = Number(field('camera'))
	return {
		connected: true,
		loggedIn: field('logged-in') === 'yes',
		linkUp: field('link') === 'up',
		moving: field('moving') === 'yes',
		camera: Number.isInteger(camera) && camera > 0 ? camera : undefined,
		cameraName: decode(field('camera-name')),
		protocol: field('protocol'),
		port: field('port'),
		baud: field('baud'),
		position: field('position'),
		pan: field('pan'),
		tilt: field('tilt'),
		zoom: field('zoom'),
		positionAgeMs: field('position-age-ms'),
	}
}

/** Why nothing would move, at a glance: the status button's text. */
export function stateText(status: PanelStatus): string {
	if (!status.connected) return 'NO PANEL'
	if (!status.loggedIn) return 'LOGIN'
	if (!status.linkUp) return 'LINE DOWN'
	return status.moving ? 'MOVING' : 'READY'
}

/** Events: 'status' (PanelStatus), whenever what it says changes. */
export class StatusPoller extends EventEmitter {
	readonly #link: Sender
	readonly #intervalMs: number
	#timer: NodeJS.Timeout | null = null
	#asking = false
	#last: PanelStatus = kDisconnected

	constructor(link: Sender, intervalMs = 500) {
		super()
		this.#link = link
		this.#intervalMs = intervalMs
	}

	get last(): PanelStatus {
		return this.#last
	}

	start(): void {
		if (this.#timer) return
		this.#timer = setInterval(() => void this.poll(), this.#intervalMs)
	}

	stop(): void {
		if (this.#timer) clearInterval(this.#timer)
		this.#timer = null
	}

	/** The connection is gone: nothing is known until the next answer. */
	lost(): void {
		this.#set(kDisconnected)
	}

	/** Asks now (at most one question at a time); resolves with what is known after. */
	async poll(): Promise<PanelStatus> {
		if (!this.#link.ready || this.#asking) return this.#last
		this.#asking = true
		try {
			this.#set(parseStatus(await this.#link.send('status', true)))
		} catch {
			// Not sent or never answered: the link's 'down' says so.
		} finally {
			this.#asking = false
		}
		return this.#last
	}

	#set(status: PanelStatus): void {
		const before = this.#last
		this.#last = status
		if (JSON.stringify(before) !== JSON.stringify(status)) this.emit('status', status)
	}
}
